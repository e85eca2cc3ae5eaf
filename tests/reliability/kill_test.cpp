// A conversion killed part-way leaves the destination as it was: the package
// is written in a private folder and only a finished one is renamed over it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "child.h"
#include "files.h"
#include "fixed_parts_fixture.h"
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

// Bytes in the files of the private folders under `tmpdir`.
long long TemporaryBytes(const std::string &tmpdir) {
  long long total = 0;
  for (const std::string &folder : ListFolder(tmpdir))
    for (const std::string &file : ListFolder(tmpdir + "/" + folder)) {
      struct stat st;
      if (stat((tmpdir + "/" + folder + "/" + file).c_str(), &st) == 0) total += st.st_size;
    }
  return total;
}

bool Exited(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

ChildSpec Conversion(const ScratchDir &tree, const ScratchDir &output, const std::string &tmpdir) {
  ChildSpec spec;
  spec.argv = {TOXPS_XPSHOST, "convert", tree / "document.xps"};
  spec.env["TMPDIR"] = tmpdir;
  spec.output = output.path();
  return spec;
}

// Sources of hundreds of megabytes in all: one picture under many names.
void AddManyCopies(const ScratchDir &tree, const std::string &picture, ChildSpec &spec) {
  WriteFileBytes(tree / "noise.jpg", picture);
  const int copies = int(300e6 / picture.size()) + 1;
  for (int i = 0; i < copies; i++) {
    std::string name = tree / ("noise" + std::to_string(i) + ".jpg");
    LinkOrCopy(tree / "noise.jpg", name);
    spec.argv.push_back(name);
  }
}

// After the kill nothing cleaned up: the private folder stays, as the README
// says, with libzip's unfinished output in it.
void ExpectLeftOver(const std::string &tmpdir) {
  std::vector<std::string> left = ListFolder(tmpdir);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].size(), 9u);
  EXPECT_EQ(left[0].rfind("XPS", 0), 0u) << left[0];
  struct stat st;
  ASSERT_EQ(stat((tmpdir + "/" + left[0]).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> partial = ListFolder(tmpdir + "/" + left[0]);
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial[0].rfind("XPS", 0), 0u) << partial[0];
}

TEST(KilledMidWrite, DestinationStaysTheOldDocument) {
  ScratchDir tree, output;
  std::string tmpdir = tree / "tmp";
  ASSERT_EQ(mkdir(tmpdir.c_str(), 0755), 0);
  WriteFileBytes(tree / "old.jpg", MakeJpeg(JpegSpec()));
  ChildSpec first = Conversion(tree, output, tmpdir);
  first.argv.push_back(tree / "old.jpg");
  ASSERT_EQ(RunChild(first).status, 0);
  const std::string old = ReadFileBytes(tree / "document.xps");

  ChildSpec big = Conversion(tree, output, tmpdir);
  AddManyCopies(tree, NoiseJpeg(), big);
  const long long total = (long long)(ReadFileBytes(tree / "noise.jpg").size()) * (big.argv.size() - 3);
  pid_t pid = StartChild(big);
  ASSERT_GT(pid, 0);
  bool exited = false;  // kill once a third is written, with more to come
  while (TemporaryBytes(tmpdir) < total / 3 && !(exited = Exited(pid)))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(exited) << "the conversion ended before it could be killed";
  long long written = TemporaryBytes(tmpdir);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_EQ(WaitChild(pid, big).signal, SIGKILL);

  EXPECT_EQ(ReadFileBytes(tree / "document.xps"), old) << "killed after " << written << " bytes";
  std::vector<PackageEntry> entries = ReadPackage(tree / "document.xps");
  EXPECT_EQ(entries.size(), 11u);
  ExpectFixedParts(entries);
  ExpectLeftOver(tmpdir);
}

}  // namespace
