// Child processes for the reliability tests: the host run with its own
// TMPDIR, optionally as an unprivileged user, under a file-size limit or on
// one processor, with
// its output kept in files; and the file-tree snapshots that show what a
// failed run left behind. Their folders are ScratchDirs (files.h), which an
// unprivileged child may enter.
#ifndef TOXPS_TESTS_RELIABILITY_CHILD_H
#define TOXPS_TESTS_RELIABILITY_CHILD_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct ChildSpec {
  std::vector<std::string> argv;           // argv[0] is the program's path
  std::map<std::string, std::string> env;  // set over the test's own environment
  std::string output;                      // folder for the "out" and "err" files
  bool unprivileged = false;               // as root: run as nobody:nogroup
  std::vector<gid_t> groups;               // then its supplementary groups (none by default)
  long long fileSizeLimit = -1;            // RLIMIT_FSIZE in bytes (SIGXFSZ at its default)
  int processors = 0;                      // when > 0, the child runs on that many only
  int umask = -1;                          // when >= 0, the child's umask
  int nice = 0;                            // when > 0, the child's niceness (setpriority)
  int secondsLimit = 0;                    // when > 0, SIGALRM ends a child that hangs
  int gate = -1;                           // when >= 0, exec only once this fd reads EOF
  int gateWriter = -1;                     // the gate's other end, closed in the child
  std::vector<int> ignored;                // signals ignored, as nohup does; the rest at their default
};

struct ChildResult {
  int status = -1;  // exit status, or -1 when killed
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

pid_t StartChild(const ChildSpec &spec);
ChildResult WaitChild(pid_t pid, const ChildSpec &spec);
ChildResult RunChild(const ChildSpec &spec);

// Whether unprivileged runs are possible; when not, why not.
bool CanDropPrivileges(std::string *why);
// Gives `path` and everything under it to the user unprivileged runs use
// (a no-op when the tests are not run as root).
void GiveToUnprivileged(const std::string &path);

// Every path under `root` (relative, folders with a trailing '/') with its
// content (files), target (links) and mode.
typedef std::map<std::string, std::string> TreeSnapshot;
TreeSnapshot Snapshot(const std::string &root);
// The differences between two snapshots, one line each; empty when equal.
std::string TreeDifferences(const TreeSnapshot &before, const TreeSnapshot &after);

// The host, the plug-in and the library that takes unnamed files away
// (LD_PRELOAD) copied where an unprivileged user can load them (the build
// tree may lie under a folder only root can enter, such as /root).
struct HostCopy {
  std::string host, plugin, noUnnamedFiles;
};
const HostCopy &PublicHost();

// A folder on a file system other than /tmp's, or "" with the reason in *why.
std::string OtherFileSystemParent(std::string *why);

// Hard-links (or copies) `from` to `to`.
void LinkOrCopy(const std::string &from, const std::string &to);

#endif
