// The replace is durable: the finished archive reaches the disk before its
// name replaces the destination, and the folder's entry after; a failure that
// leaves the destination alone syncs nothing. Seen from outside with strace.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "jpeg_fixture.h"
#include "package_reader.h"
#include "run_command.h"

namespace {

// Runs the conversion under strace and judges it by the order of the sync and rename calls in the
// trace. TracedConversion turns the trace into a list in call order, and the tests look for the
// rename onto the destination and for syncs on either side of it. The fixture skips everything
// where strace is not installed.
const std::string kHost = TOXPS_XPSHOST;

struct Call {
  std::string name, text;  // the system call and its whole line
};

// fsync/fdatasync/rename calls of `host convert` with paths for descriptors.
std::vector<Call> TracedConversion(const ScratchDir &dir, const std::string &destination,
                                   const std::string &source) {
  std::string trace = dir / "trace.txt";
  CommandResult r = RunCommand("TMPDIR=" + ShellQuote(dir / "tmp") +
                               " strace -f -y -qq -e trace=fsync,fdatasync,rename,renameat,renameat2,linkat -o " +
                               ShellQuote(trace) + " " + ShellQuote(kHost) + " convert " +
                               ShellQuote(destination) + " " + ShellQuote(source));
  std::vector<Call> calls;
  std::istringstream in(ReadFileBytes(trace));
  for (std::string line; std::getline(in, line);) {
    for (const char *name : {"fsync(", "fdatasync(", "rename(", "renameat(", "renameat2(", "linkat("})
      if (line.find(name) != std::string::npos) calls.push_back({name, line});
  }
  return calls;
}

bool IsSync(const Call &c) { return c.name == "fsync(" || c.name == "fdatasync("; }

class Durable : public testing::Test {
 protected:
  void SetUp() override {
    if (RunCommand("command -v strace").status != 0) GTEST_SKIP() << "strace is not installed";
    // TracedConversion points TMPDIR here, so the folder must exist before the host runs.
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir / "tmp")).status, 0);
    WriteFileBytes(dir / "a.jpg", MakeJpeg(JpegSpec()));
  }
  ScratchDir dir;
};

TEST_F(Durable, ArchiveSyncedBeforeTheMoveAndFolderAfter) {
  std::string destination = dir / "out.xps";
  std::vector<Call> calls = TracedConversion(dir, destination, dir / "a.jpg");
  size_t move = calls.size();
  for (size_t i = 0; i < calls.size(); i++)
    if (!IsSync(calls[i]) && calls[i].text.find("\"" + destination + "\"") != std::string::npos)
      move = i;
  ASSERT_LT(move, calls.size()) << "no rename or link onto the destination";
  std::string from = calls[move].text.substr(calls[move].text.find('"') + 1);
  from = from.substr(0, from.find('"'));
  // Named in a private folder, or written unnamed in the destination's
  // folder (strace shows it as "<folder/#inode>(deleted)") and linked in.
  bool archiveSynced = false;
  for (size_t i = 0; i < move; i++)
    archiveSynced |= IsSync(calls[i]) && (calls[i].text.find("<" + from + ">") != std::string::npos ||
                                          calls[i].text.find("<" + dir.path() + "/#") != std::string::npos);
  EXPECT_TRUE(archiveSynced) << "the archive " << from << " was not synced before its move";
  bool folderSynced = false;
  for (size_t i = move + 1; i < calls.size(); i++)
    folderSynced |= IsSync(calls[i]) && calls[i].text.find("<" + dir.path() + ">") != std::string::npos;
  EXPECT_TRUE(folderSynced) << "the destination's folder was not synced after the move";
}

TEST_F(Durable, FailuresThatKeepTheDestinationSyncNothing) {
  const struct {
    const char *what;
    std::string destination, source;
  } cases[] = {
      {"missing source", dir / "out.xps", dir / "missing.jpg"},
      {"destination folder missing", dir / "no/out.xps", dir / "a.jpg"},
  };
  for (const auto &c : cases) {
    // Written afresh for each case, so the final comparison does not depend on what the case
    // before left behind.
    WriteFileBytes(dir / "out.xps", "old document");
    for (const Call &call : TracedConversion(dir, c.destination, c.source)) {
      EXPECT_FALSE(IsSync(call)) << c.what << ": " << call.text;
      // Besides syncing nothing, a failed conversion must not even attempt a rename that names the
      // destination.
      EXPECT_EQ(call.text.find("\"" + c.destination + "\""), std::string::npos) << c.what;
    }
    EXPECT_EQ(ReadFileBytes(dir / "out.xps"), "old document") << c.what;
  }
}

}  // namespace
