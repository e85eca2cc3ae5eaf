// A conversion killed part-way leaves the destination as it was: the package
// is written in a private folder and only a finished one is renamed over it.
// Ended by SIGINT, SIGTERM or SIGHUP instead, xpshost also leaves nothing
// temporary behind.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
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

// The names in `dir` but "." and ".."; hidden ones only when asked.
std::vector<std::string> Entries(const std::string &dir, bool hidden = false) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (hidden ? std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") : e->d_name[0] != '.')
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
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

// Bytes in the hidden copies a move across file systems makes in `dir`.
long long HiddenCopyBytes(const std::string &dir) {
  long long total = 0;
  for (const std::string &name : Entries(dir, true)) {
    struct stat st;
    if (name.rfind(".toxps.", 0) == 0 && stat((dir + "/" + name).c_str(), &st) == 0) total += st.st_size;
  }
  return total;
}

bool Exited(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

// Waits until `written` gives a third of `total` while the child still runs,
// so that a signal then comes with more to write; false when it ended first.
bool WaitForAThird(pid_t pid, long long total, const std::function<long long()> &written) {
  while (written() < total / 3)
    if (Exited(pid)) return false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

ChildSpec Conversion(const TestTree &tree, const TestTree &output, const std::string &tmpdir) {
  ChildSpec spec;
  spec.argv = {TOXPS_XPSHOST, "convert", tree / "document.xps"};
  spec.env["TMPDIR"] = tmpdir;
  spec.output = output.path();
  return spec;
}

// Sources of hundreds of megabytes in all: one picture under many names.
void AddManyCopies(const TestTree &tree, const std::string &picture, ChildSpec &spec) {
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
  std::vector<std::string> left = Entries(tmpdir);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].size(), 9u);
  EXPECT_EQ(left[0].rfind("XPS", 0), 0u) << left[0];
  struct stat st;
  ASSERT_EQ(stat((tmpdir + "/" + left[0]).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<std::string> partial = Entries(tmpdir + "/" + left[0]);
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial[0].rfind("XPS", 0), 0u) << partial[0];
}

// The destination holds a one-page document, written with the same TMPDIR.
std::string OldDocument(const TestTree &tree, const TestTree &output, const std::string &tmpdir) {
  WriteFileBytes(tree / "old.jpg", MakeJpeg(JpegSpec()));
  ChildSpec first = Conversion(tree, output, tmpdir);
  first.argv.push_back(tree / "old.jpg");
  EXPECT_EQ(RunChild(first).status, 0);
  return ReadFileBytes(tree / "document.xps");
}

long long SourceBytes(const TestTree &tree, const ChildSpec &spec) {
  return (long long)(ReadFileBytes(tree / "noise.jpg").size()) * (long long)(spec.argv.size() - 3);
}

TEST(KilledMidWrite, DestinationStaysTheOldDocument) {
  TestTree tree, output;
  std::string tmpdir = tree / "tmp";
  mkdir(tmpdir.c_str(), 0755);
  const std::string old = OldDocument(tree, output, tmpdir);
  ChildSpec big = Conversion(tree, output, tmpdir);
  AddManyCopies(tree, NoiseJpeg(), big);
  pid_t pid = StartChild(big);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForAThird(pid, SourceBytes(tree, big), [&] { return TemporaryBytes(tmpdir); }))
      << "the conversion ended before it could be killed";
  long long written = TemporaryBytes(tmpdir);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_EQ(WaitChild(pid, big).signal, SIGKILL);

  EXPECT_EQ(ReadFileBytes(tree / "document.xps"), old) << "killed after " << written << " bytes";
  EXPECT_EQ(ReadPackage(tree / "document.xps").size(), 11u);
  ExpectLeftOver(tmpdir);
}

struct Interruption {
  int signal;
  bool duringCopy;  // TMPDIR on another file system, the signal while the copy beside the destination grows
};

void PrintTo(const Interruption &c, std::ostream *out) {
  *out << sigabbrev_np(c.signal) << (c.duringCopy ? " during the copy" : "");
}

class Interrupted : public testing::TestWithParam<Interruption> {};

TEST_P(Interrupted, LeavesNothingAndEndsByTheSignal) {
  const Interruption c = GetParam();
  TestTree tree, output;
  std::unique_ptr<TestTree> other;
  std::string tmpdir = tree / "tmp";
  mkdir(tmpdir.c_str(), 0755);
  if (c.duringCopy) {
    std::string why, parent = OtherFileSystemParent(&why);
    if (parent.empty()) GTEST_SKIP() << why;
    other.reset(new TestTree(parent));
    tmpdir = other->path();
  }
  const std::string old = OldDocument(tree, output, tmpdir);
  ChildSpec big = Conversion(tree, output, tmpdir);
  AddManyCopies(tree, NoiseJpeg(), big);
  const std::vector<std::string> names = Entries(tree.path(), true);
  pid_t pid = StartChild(big);
  ASSERT_GT(pid, 0);
  bool running = WaitForAThird(pid, SourceBytes(tree, big), [&] {
    return c.duringCopy ? HiddenCopyBytes(tree.path()) : TemporaryBytes(tmpdir);
  });
  ASSERT_TRUE(running) << "the conversion ended before the signal";
  ASSERT_EQ(kill(pid, c.signal), 0);
  ChildResult r = WaitChild(pid, big);

  EXPECT_EQ(r.signal, c.signal) << "exit status " << r.status << "\n" << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFileBytes(tree / "document.xps"), old);
  EXPECT_EQ(Entries(tmpdir, true), std::vector<std::string>()) << "in TMPDIR";
  EXPECT_EQ(Entries(tree.path(), true), names) << "beside the destination";
}

std::string InterruptionName(const testing::TestParamInfo<Interruption> &info) {
  return std::string(sigabbrev_np(info.param.signal)) + (info.param.duringCopy ? "DuringTheCopy" : "");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Values(Interruption{SIGINT, false}, Interruption{SIGTERM, false},
                                         Interruption{SIGHUP, false}, Interruption{SIGINT, true},
                                         Interruption{SIGTERM, true}, Interruption{SIGHUP, true}),
                         InterruptionName);

// Started with SIGHUP ignored (nohup), the host keeps it ignored: the
// conversion goes on to the whole document.
TEST(InterruptedIgnored, AnIgnoredSignalStaysIgnored) {
  TestTree tree, output;
  std::string tmpdir = tree / "tmp";
  mkdir(tmpdir.c_str(), 0755);
  ChildSpec big = Conversion(tree, output, tmpdir);
  big.ignored = {SIGHUP};
  AddManyCopies(tree, NoiseJpeg(), big);
  pid_t pid = StartChild(big);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForAThird(pid, SourceBytes(tree, big), [&] { return TemporaryBytes(tmpdir); }));
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  ChildResult r = WaitChild(pid, big);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadPackage(tree / "document.xps").size(), 8u + 3 * (big.argv.size() - 3));
  EXPECT_EQ(Entries(tmpdir, true), std::vector<std::string>());
}

}  // namespace
