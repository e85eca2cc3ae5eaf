// A conversion killed part-way leaves the destination as it was: the package
// is written in a private folder and only a finished one is renamed over it.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "child.h"
#include "jpeg_fixture.h"
#include "package_reader.h"

namespace {

// A JPEG of noise, which hardly compresses: a few megabytes per copy.
std::string NoiseJpeg() {
  JpegSpec spec;
  spec.width = 1600, spec.height = 1200, spec.quality = 100;
  spec.pixels.resize(size_t(spec.width) * spec.height * 3);
  uint32_t state = 12345;
  for (unsigned char &p : spec.pixels) p = (state = state * 1103515245u + 12345u) >> 23;
  return MakeJpeg(spec);
}

std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Bytes in the files of the private folders under `tmpdir`.
long long TemporaryBytes(const std::string &tmpdir) {
  long long total = 0;
  for (const std::string &folder : Entries(tmpdir))
    for (const std::string &file : Entries(tmpdir + "/" + folder)) {
      struct stat st;
      if (stat((tmpdir + "/" + folder + "/" + file).c_str(), &st) == 0) total += st.st_size;
    }
  return total;
}

bool Exited(pid_t pid) {
  return waitpid(pid, nullptr, WNOHANG) == pid;
}

TEST(KilledMidWrite, DestinationStaysTheOldDocument) {
  TestTree tree, output;
  std::string tmpdir = tree / "tmp", destination = tree / "document.xps";
  mkdir(tmpdir.c_str(), 0755);
  JpegSpec small;
  WriteFileBytes(tree / "old.jpg", MakeJpeg(small));
  ChildSpec first;
  first.argv = {TOXPS_XPSHOST, "convert", destination, tree / "old.jpg"};
  first.env["TMPDIR"] = tmpdir;
  first.output = output.path();
  ASSERT_EQ(RunChild(first).status, 0);
  const std::string old = ReadFileBytes(destination);

  std::string noise = NoiseJpeg();
  WriteFileBytes(tree / "noise.jpg", noise);
  const int copies = int(300e6 / noise.size()) + 1;  // hundreds of megabytes in all
  ChildSpec big;
  big.argv = {TOXPS_XPSHOST, "convert", destination};
  for (int i = 0; i < copies; i++) {
    std::string name = tree / ("noise" + std::to_string(i) + ".jpg");
    LinkOrCopy(tree / "noise.jpg", name);
    big.argv.push_back(name);
  }
  big.env["TMPDIR"] = tmpdir;
  big.output = output.path();
  pid_t pid = StartChild(big);
  ASSERT_GT(pid, 0);

  // Kill once the archive has grown past a third of its size, with more to come.
  const long long threshold = (long long)(noise.size()) * copies / 3;
  bool exited = false;
  while (TemporaryBytes(tmpdir) < threshold && !(exited = Exited(pid)))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(exited) << "the conversion ended before it could be killed";
  long long written = TemporaryBytes(tmpdir);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ChildResult r = WaitChild(pid, big);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_GT(written, 0);

  EXPECT_EQ(ReadFileBytes(destination), old) << "killed after " << written << " bytes";
  EXPECT_EQ(ReadPackage(destination).size(), 11u);
  // Nothing could clean up: the private folder stays, as the README says.
  std::vector<std::string> left = Entries(tmpdir);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].size(), 9u);
  EXPECT_EQ(left[0].rfind("XPS", 0), 0u) << left[0];
  struct stat st;
  ASSERT_EQ(stat((tmpdir + "/" + left[0]).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
