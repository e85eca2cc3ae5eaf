// A conversion killed part-way leaves the destination as it was: the package
// is written in a private folder and only a finished one is renamed over it.
// Ended by a signal from outside instead (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// a timer's, a user's, ...), xpshost also leaves nothing temporary behind.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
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
  for (const std::string &folder : ListFolder(tmpdir)) {
    if (folder.rfind("XPS", 0) != 0) continue;
    for (const std::string &file : ListFolder(tmpdir + "/" + folder)) {
      struct stat st;
      if (stat((tmpdir + "/" + folder + "/" + file).c_str(), &st) == 0) total += st.st_size;
    }
  }
  return total;
}

// Bytes in the hidden copies a move across file systems makes in `dir`.
long long HiddenCopyBytes(const std::string &dir) {
  long long total = 0;
  for (const std::string &name : ListFolder(dir)) {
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

// The sanitizer's runtime, with a library preloaded, comes second.
void Preload(ChildSpec &spec, const std::string &libraries) {
  spec.env["LD_PRELOAD"] = libraries;
  const char *asan = getenv("ASAN_OPTIONS");
  spec.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
}

// A conversion into `tree` as on a file system without unnamed files, where
// the archive is written in a private folder under TMPDIR and moved: what
// most of these tests are about (on Linux the writer otherwise writes it
// unnamed beside the destination, see UnnamedKilled).
ChildSpec Conversion(const ScratchDir &tree, const ScratchDir &output, const std::string &tmpdir) {
  ChildSpec spec;
  spec.argv = {TOXPS_XPSHOST, "convert", tree / "document.xps"};
  spec.env["TMPDIR"] = tmpdir;
  spec.output = output.path();
  Preload(spec, TOXPS_NO_UNNAMED_FILES);
  // A signal is sent once a third is written: on a busy machine the test's
  // own polling must not sleep past the rest of a conversion that, at the
  // writer's speed, lasts a tenth of a second.
  spec.nice = 19;
  return spec;
}

// The bytes the process `pid` has written so far, to any file.
long long WrittenBytes(pid_t pid) {
  std::string io = ReadFileBytes("/proc/" + std::to_string(pid) + "/io");
  size_t at = io.find("wchar: ");
  return at == std::string::npos ? 0 : std::atoll(io.c_str() + at + 7);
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
// says, with the archive's unfinished file in it.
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

// The destination holds a one-page document, written with the same TMPDIR.
std::string OldDocument(const ScratchDir &tree, const ScratchDir &output, const std::string &tmpdir) {
  WriteFileBytes(tree / "old.jpg", MakeJpeg(JpegSpec()));
  ChildSpec first = Conversion(tree, output, tmpdir);
  first.argv.push_back(tree / "old.jpg");
  EXPECT_EQ(RunChild(first).status, 0);
  return ReadFileBytes(tree / "document.xps");
}

long long SourceBytes(const ScratchDir &tree, const ChildSpec &spec) {
  return (long long)(ReadFileBytes(tree / "noise.jpg").size()) * (long long)(spec.argv.size() - 3);
}

TEST(KilledMidWrite, DestinationStaysTheOldDocument) {
  ScratchDir tree, output;
  std::string tmpdir = tree / "tmp";
  ASSERT_EQ(mkdir(tmpdir.c_str(), 0755), 0);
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
  std::vector<PackageEntry> entries = ReadPackage(tree / "document.xps");
  EXPECT_EQ(entries.size(), 11u);
  ExpectFixedParts(entries);
  ExpectLeftOver(tmpdir);
}

// Where the destination's folder has unnamed files the archive is written
// there with no name until it is complete: SIGKILL at any moment of the
// writing, into a file or into standard output, leaves nothing at all, and
// the old document as it was.
TEST(UnnamedKilled, LeavesNothingWheneverItComes) {
  std::mt19937 random(std::random_device{}());
  for (const char *destination : {"document.xps", "-"})
    for (int round = 0; round < 3; round++) {
      SCOPED_TRACE(std::string(destination) + ", round " + std::to_string(round));
      ScratchDir tree, output;
      std::string tmpdir = tree / "tmp";
      ASSERT_EQ(mkdir(tmpdir.c_str(), 0755), 0);
      ChildSpec first = Conversion(tree, output, tmpdir);
      first.env.erase("LD_PRELOAD");
      WriteFileBytes(tree / "old.jpg", MakeJpeg(JpegSpec()));
      first.argv.push_back(tree / "old.jpg");
      ASSERT_EQ(RunChild(first).status, 0);
      const std::string old = ReadFileBytes(tree / "document.xps");
      ChildSpec big = first;
      big.argv = {TOXPS_COMMAND, "-q", "--store-once=false", "-o",
                  destination == std::string("-") ? "-" : tree / destination};
      AddManyCopies(tree, NoiseJpeg(), big);
      const std::vector<std::string> names = ListFolder(tree.path());
      long long total = SourceBytes(tree, big);
      long long at = total / 10 + (long long)(random() % uint64_t(total * 8 / 10));
      pid_t pid = StartChild(big);
      ASSERT_GT(pid, 0);
      bool ended = false;
      while (!ended && WrittenBytes(pid) < at) {
        ended = Exited(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ASSERT_FALSE(ended) << "the conversion ended before the kill";
      ASSERT_EQ(kill(pid, SIGKILL), 0);
      EXPECT_EQ(WaitChild(pid, big).signal, SIGKILL);
      EXPECT_EQ(ReadFileBytes(tree / "document.xps"), old) << "killed after " << at << " bytes";
      EXPECT_EQ(ListFolder(tmpdir), std::vector<std::string>()) << "in TMPDIR";
      EXPECT_EQ(ListFolder(tree.path()), names) << "beside the destination";
    }
}

struct Interruption {
  int signal;
  bool duringCopy;  // TMPDIR on another file system, the signal while the copy beside the destination grows
};

// The signal's name without SIG; the real-time ones have none of their own.
std::string SignalName(int signal) {
  const char *name = sigabbrev_np(signal);
  return name ? name : "RTMIN" + (signal > SIGRTMIN ? std::to_string(signal - SIGRTMIN) : "");
}

void PrintTo(const Interruption &c, std::ostream *out) {
  *out << SignalName(c.signal) << (c.duringCopy ? " during the copy" : "");
}

// TMPDIR for a conversion in `tree`: a folder of its own there, or with
// `duringCopy` one on another file system (kept in *other), so that the
// archive is copied beside the destination. "" with the reason in *why
// when there is none.
std::string TempFolderFor(const ScratchDir &tree, bool duringCopy,
                          std::unique_ptr<ScratchDir> *other, std::string *why) {
  std::string tmpdir = tree / "tmp";
  if (mkdir(tmpdir.c_str(), 0755) != 0) {
    ADD_FAILURE() << "mkdir " << tmpdir;
    *why = "no folder for TMPDIR";
    return "";
  }
  if (!duringCopy) return tmpdir;
  std::string parent = OtherFileSystemParent(why);
  if (parent.empty()) return "";
  other->reset(new ScratchDir(parent));
  return (*other)->path();
}

class Interrupted : public testing::TestWithParam<Interruption> {};

TEST_P(Interrupted, LeavesNothingAndEndsByTheSignal) {
  const Interruption c = GetParam();
  ScratchDir tree, output;
  std::unique_ptr<ScratchDir> other;
  std::string why, tmpdir = TempFolderFor(tree, c.duringCopy, &other, &why);
  if (tmpdir.empty()) GTEST_SKIP() << why;
  const std::string old = OldDocument(tree, output, tmpdir);
  ChildSpec big = Conversion(tree, output, tmpdir);
  AddManyCopies(tree, NoiseJpeg(), big);
  const std::vector<std::string> names = ListFolder(tree.path());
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
  EXPECT_EQ(ListFolder(tmpdir), std::vector<std::string>()) << "in TMPDIR";
  EXPECT_EQ(ListFolder(tree.path()), names) << "beside the destination";
}

std::string InterruptionName(const testing::TestParamInfo<Interruption> &info) {
  return SignalName(info.param.signal) + (info.param.duringCopy ? "DuringTheCopy" : "");
}

// Every signal whose default ends the process takes the same way out; the
// copy beside the destination is held off from the same set.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Values(Interruption{SIGINT, false}, Interruption{SIGTERM, false},
                                         Interruption{SIGHUP, false}, Interruption{SIGQUIT, false},
                                         Interruption{SIGALRM, false}, Interruption{SIGXCPU, false},
                                         Interruption{SIGUSR1, false}, Interruption{SIGUSR2, false},
                                         Interruption{SIGPIPE, false}, Interruption{SIGRTMIN, false},
                                         Interruption{SIGINT, true}, Interruption{SIGTERM, true},
                                         Interruption{SIGHUP, true}, Interruption{SIGUSR1, true}),
                         InterruptionName);

// A signal the instant a temporary file or folder exists, before the
// program can record it (a preloaded library raises it): held off until the
// name is recorded, then it ends the program like any other, leaving nothing.
struct Creation {
  const char *what;
  bool command;          // toxps, else xpshost convert
  bool toStandardOutput;
  bool duringCopy;       // TMPDIR on another file system: the copy beside the destination
};

class SignalOnCreation : public testing::TestWithParam<Creation> {};

TEST_P(SignalOnCreation, IsHeldOffUntilTheNameIsRecorded) {
  const Creation c = GetParam();
  ScratchDir tree, output;
  std::unique_ptr<ScratchDir> other;
  std::string why, tmpdir = TempFolderFor(tree, c.duringCopy, &other, &why);
  if (tmpdir.empty()) GTEST_SKIP() << why;
  WriteFileBytes(tree / "a.jpg", MakeJpeg(JpegSpec()));
  ChildSpec spec = Conversion(tree, output, tmpdir);
  if (c.command)
    spec.argv = {TOXPS_COMMAND, "-o", c.toStandardOutput ? "-" : tree / "document.xps"};
  spec.argv.push_back(tree / "a.jpg");
  Preload(spec, std::string(TOXPS_NO_UNNAMED_FILES) + ":" + TOXPS_SIGNAL_ON_CREATE);
  spec.env["TOXPS_SIGNAL_ON_CREATE"] = c.duringCopy ? tree.path() : tmpdir;
  spec.secondsLimit = 60;
  const std::vector<std::string> names = ListFolder(tree.path());
  ChildResult r = RunChild(spec);
  EXPECT_EQ(r.signal, SIGTERM) << "exit status " << r.status << "\n" << r.err;
  EXPECT_EQ(ListFolder(tmpdir), std::vector<std::string>()) << "in TMPDIR";
  EXPECT_EQ(ListFolder(tree.path()), names) << "beside the destination";
}

INSTANTIATE_TEST_SUITE_P(Names, SignalOnCreation,
                         testing::Values(Creation{"ThePrivateFolder", false, false, false},
                                         Creation{"TheCommandsPrivateFolder", true, false, false},
                                         Creation{"TheCopyBesideTheDestination", false, false, true}),
                         [](const testing::TestParamInfo<Creation> &info) { return info.param.what; });

// The toxps command cleans up the same way writing a file; writing standard
// output, which it streams, it makes nothing to clean up.
TEST(InterruptedCommand, LeavesNothingAndEndsByTheSignal) {
  for (const char *destination : {"document.xps", "-"}) {
    SCOPED_TRACE(destination);
    ScratchDir tree, output;
    std::string tmpdir = tree / "tmp";
    ASSERT_EQ(mkdir(tmpdir.c_str(), 0755), 0);
    ChildSpec big = Conversion(tree, output, tmpdir);
    // Copies of one picture, each stored as the plug-in stores it, so that
    // the writing takes long enough.
    big.argv = {TOXPS_COMMAND, "-q", "--store-once=false", "-o",
                destination == std::string("-") ? "-" : tree / destination};
    AddManyCopies(tree, NoiseJpeg(), big);
    const std::vector<std::string> names = ListFolder(tree.path());
    pid_t pid = StartChild(big);
    ASSERT_GT(pid, 0);
    const bool streamed = destination == std::string("-");
    ASSERT_TRUE(WaitForAThird(pid, SourceBytes(tree, big), [&] {
      struct stat st;
      if (!streamed) return TemporaryBytes(tmpdir);
      return stat((output / "out").c_str(), &st) == 0 ? (long long)st.st_size : 0;
    })) << "the conversion ended before the signal";
    ASSERT_EQ(kill(pid, SIGINT), 0);
    ChildResult r = WaitChild(pid, big);
    EXPECT_EQ(r.signal, SIGINT) << "exit status " << r.status << "\n" << r.err;
    EXPECT_EQ(ListFolder(tmpdir), std::vector<std::string>()) << "in TMPDIR";
    EXPECT_EQ(ListFolder(tree.path()), names) << "beside the destination";
  }
}

// Started with SIGHUP ignored (nohup), the host keeps it ignored; a signal
// that something loaded before has a handler for (as a profiler has for
// SIGPROF) keeps that handler: the conversion goes on to the whole document.
TEST(InterruptedIgnored, AnIgnoredOrHandledSignalStaysSo) {
  for (int signal : {SIGHUP, SIGUSR1}) {
    SCOPED_TRACE(SignalName(signal));
    ScratchDir tree, output;
    std::string tmpdir = tree / "tmp";
    ASSERT_EQ(mkdir(tmpdir.c_str(), 0755), 0);
    ChildSpec big = Conversion(tree, output, tmpdir);
    if (signal == SIGHUP) big.ignored = {SIGHUP};
    if (signal == SIGUSR1) {
      Preload(big, std::string(TOXPS_NO_UNNAMED_FILES) + ":" + TOXPS_HANDLES_SIGUSR1);
    }
    AddManyCopies(tree, NoiseJpeg(), big);
    pid_t pid = StartChild(big);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForAThird(pid, SourceBytes(tree, big), [&] { return TemporaryBytes(tmpdir); }));
    ASSERT_EQ(kill(pid, signal), 0);
    ChildResult r = WaitChild(pid, big);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadPackage(tree / "document.xps").size(), 8u + 3 * (big.argv.size() - 3));
    EXPECT_EQ(ListFolder(tmpdir), std::vector<std::string>());
  }
}

}  // namespace
