/*
 * Runs a program in a forked child under a chosen identity, limits and signals, and compares file
 * trees before and after such runs. StartChild does the allocating and user look-ups before the
 * fork, Exec applies the settings in the child and becomes the program, and WaitChild reaps it and
 * reads back its output files. Both ends find those files through the spec's output folder, so a
 * caller that starts and waits separately must pass the same one. Snapshot turns a tree into a map
 * of paths to text, which TreeDifferences compares.
 */
#include "child.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files.h"

extern char **environ;

namespace {

// Inherited entries with an overridden name are dropped before the new ones are appended, so with
// TMPDIR set to /x an inherited "TMPDIR=/tmp" does not stay beside "TMPDIR=/x".
std::vector<std::string> Environment(const std::map<std::string, std::string> &overrides) {
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    std::string entry(*e);
    if (!overrides.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto &o : overrides) env.push_back(o.first + "=" + o.second);
  return env;
}

// The pointers lead into `strings`, which must stay alive and unchanged until the exec; execve
// needs the closing null.
std::vector<char *> Pointers(std::vector<std::string> &strings) {
  std::vector<char *> p;
  for (std::string &s : strings) p.push_back(&s[0]);
  p.push_back(nullptr);
  return p;
}

bool Unprivileged(uid_t *uid, gid_t *gid) {
  const passwd *pw = getpwnam("nobody");
  if (!pw) return false;
  const group *gr = getgrnam("nogroup");
  *uid = pw->pw_uid;
  *gid = gr ? gr->gr_gid : pw->pw_gid;
  return true;
}

// Every signal at its default but those `spec` ignores, none blocked: as
// from a shell on a terminal, whatever runs the tests.
void DefaultSignals(const ChildSpec &spec) {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  for (int s = 1; s < NSIG; s++) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    action.sa_handler = std::count(spec.ignored.begin(), spec.ignored.end(), s) ? SIG_IGN : SIG_DFL;
    sigaction(s, &action, nullptr);
  }
  // Ignored signals and the blocked mask both survive an exec, so without this the program would
  // inherit them from the test runner.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The first `n` processors of the set the tests run on.
cpu_set_t FirstProcessors(int n) {
  cpu_set_t all, first;
  CPU_ZERO(&first);
  // An empty set makes sched_setaffinity fail in the child, which then exits with 126.
  if (sched_getaffinity(0, sizeof all, &all) != 0) return first;
  // With processors 2, 3 and 5 allowed and n = 2 this picks 2 and 3; with fewer than n allowed it
  // takes them all.
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&first) < n; cpu++)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &first);
  return first;
}

// Between fork and exec: only async-signal-safe calls.
[[noreturn]] void Exec(const ChildSpec &spec, int out, int err, uid_t uid, gid_t gid,
                       const cpu_set_t &processors, char **argv, char **envp) {
  // The fork copied the writing end too; left open here, it would keep the read below from ever
  // reaching EOF.
  if (spec.gateWriter >= 0) close(spec.gateWriter);
  if (spec.gate >= 0) {
    char c;
    while (read(spec.gate, &c, 1) > 0) {
    }
  }
  DefaultSignals(spec);
  int in = open("/dev/null", O_RDONLY);
  // The dup2 copies stay open across the exec, while `out` and `err` themselves are close-on-exec.
  // Exit status 126 means the setup failed, 127 that execve did.
  if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  rlimit noCore = {0, 0};  // a signal such as SIGQUIT would leave one in the test's folder
  if (setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(126);
  if (spec.fileSizeLimit >= 0) {
    rlimit limit = {rlim_t(spec.fileSizeLimit), rlim_t(spec.fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (spec.umask >= 0) umask(mode_t(spec.umask));
  if (spec.nice > 0 && setpriority(PRIO_PROCESS, 0, spec.nice) != 0) _exit(126);
  if (spec.processors > 0 && sched_setaffinity(0, sizeof processors, &processors) != 0) _exit(126);
  // Groups go first: once the uid is no longer root's, the process may not change them. An empty
  // list also drops root's supplementary groups. Tests not run as root keep their own user.
  if (spec.unprivileged && getuid() == 0) {
    if (setgroups(spec.groups.size(), spec.groups.data()) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
      _exit(126);
  }
  if (spec.secondsLimit > 0) alarm(unsigned(spec.secondsLimit));  // outlives the exec
  execve(argv[0], argv, envp);
  _exit(127);
}

int CreateOutput(const std::string &path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// nftw hands its callback no argument of the caller's, so the new owner travels in these two.
uid_t giveUid;
gid_t giveGid;

int Give(const char *path, const struct stat *, int, FTW *) {
  // lchown changes a link itself, not its target; returning 0 keeps the walk going.
  lchown(path, giveUid, giveGid);
  return 0;
}

}  // namespace

// Returns -1 after recording a test failure; WaitChild accepts that pid and gives back the default
// result.
pid_t StartChild(const ChildSpec &spec) {
  std::vector<std::string> args = spec.argv, env = Environment(spec.env);
  std::vector<char *> argv = Pointers(args), envp = Pointers(env);
  uid_t uid = 0;
  gid_t gid = 0;
  if (spec.unprivileged && getuid() == 0 && !Unprivileged(&uid, &gid)) {
    ADD_FAILURE() << "no user to drop privileges to";
    return -1;
  }
  int out = CreateOutput(spec.output + "/out"), err = CreateOutput(spec.output + "/err");
  if (out < 0 || err < 0) {
    ADD_FAILURE() << "can't create output files in " << spec.output;
    return -1;
  }
  const cpu_set_t processors = FirstProcessors(spec.processors);
  pid_t pid = fork();
  if (pid == 0) Exec(spec, out, err, uid, gid, processors, argv.data(), envp.data());
  close(out);
  close(err);
  if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  return pid;
}

// Status -1 with signal 0 means no child was started or reaped; a killed child has status -1 and
// its signal set.
ChildResult WaitChild(pid_t pid, const ChildSpec &spec) {
  ChildResult r;
  int raw = 0;
  if (pid < 0 || waitpid(pid, &raw, 0) != pid) return r;
  if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
  r.out = ReadFileBytes(spec.output + "/out");
  r.err = ReadFileBytes(spec.output + "/err");
  return r;
}

ChildResult RunChild(const ChildSpec &spec) { return WaitChild(StartChild(spec), spec); }

bool CanDropPrivileges(std::string *why) {
  uid_t uid;
  gid_t gid;
  if (getuid() != 0 || Unprivileged(&uid, &gid)) return true;
  *why = "running as root and there is no user 'nobody' to run as";
  return false;
}

void GiveToUnprivileged(const std::string &path) {
  if (getuid() != 0 || !Unprivileged(&giveUid, &giveGid)) return;
  // FTW_PHYS keeps the walk from following links out of the tree; 16 is the most folders held open
  // at once.
  nftw(path.c_str(), Give, 16, FTW_PHYS);
}

// ---- snapshots

namespace {

// The root gets no entry of its own. A folder's key ends in '/', so a file replaced by a folder of
// the same name shows as one path gone and another left behind.
void Walk(const std::string &root, const std::string &relative, TreeSnapshot &out) {
  std::string path = relative.empty() ? root : root + "/" + relative;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o ", unsigned(st.st_mode & 07777));
  if (S_ISDIR(st.st_mode)) {
    if (!relative.empty()) out[relative + "/"] = mode;
    for (const std::string &n : ListFolder(path)) Walk(root, relative.empty() ? n : relative + "/" + n, out);
  } else if (S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    // readlink writes no terminating null, so the length comes from its result.
    out[relative] = std::string(mode) + "-> " + std::string(target, n > 0 ? size_t(n) : 0);
  } else if (S_ISREG(st.st_mode)) {
    bool readable = access(path.c_str(), R_OK) == 0;  // a row may take its own rights away
    out[relative] = std::string(mode) + (readable ? ReadFileBytes(path) : std::string("(unreadable)"));
  } else {
    out[relative] = std::string(mode) + "(special file)";  // opening a FIFO would wait
  }
}

}  // namespace

TreeSnapshot Snapshot(const std::string &root) {
  TreeSnapshot s;
  Walk(root, "", s);
  return s;
}

std::string TreeDifferences(const TreeSnapshot &before, const TreeSnapshot &after) {
  std::string d;
  for (const auto &b : before) {
    auto a = after.find(b.first);
    if (a == after.end()) d += "gone: " + b.first + "\n";
    else if (a->second != b.second) d += "changed: " + b.first + "\n";
  }
  for (const auto &a : after)
    if (!before.count(a.first)) d += "left behind: " + a.first + "\n";
  return d;
}

// ---- the host where anyone may run it

namespace {

void CopyProgram(const std::string &from, const std::string &to) {
  if (WriteFileBytes(to, ReadFileBytes(from)) && chmod(to.c_str(), 0755) != 0)
    ADD_FAILURE() << "can't make " << to << " executable: " << std::strerror(errno);
}

}  // namespace

const HostCopy &PublicHost() {
  static ScratchDir tree;
  static HostCopy copy;
  // Empty only on the first call, so later calls share the same copies.
  if (copy.host.empty()) {
    copy.host = tree / "xpshost";
    copy.plugin = tree / "toxps.so";
    copy.noUnnamedFiles = tree / "libno_unnamed_files.so";
    CopyProgram(TOXPS_XPSHOST, copy.host);
    CopyProgram(TOXPS_PLUGIN, copy.plugin);
    CopyProgram(TOXPS_NO_UNNAMED_FILES, copy.noUnnamedFiles);
  }
  return copy;
}

std::string OtherFileSystemParent(std::string *why) {
  struct stat here, there;
  if (stat("/tmp", &here) != 0 || stat("/dev/shm", &there) != 0 || access("/dev/shm", W_OK) != 0) {
    *why = "no writable /dev/shm";
    return "";
  }
  // Equal device numbers mean one file system, where a rename would not have to cross.
  if (here.st_dev == there.st_dev) {
    *why = "/dev/shm is on the same file system as /tmp";
    return "";
  }
  return "/dev/shm";
}

void LinkOrCopy(const std::string &from, const std::string &to) {
  // link fails across file systems or when `to` exists, and then the bytes are copied. A linked
  // file shares its content and mode with `from`.
  if (link(from.c_str(), to.c_str()) != 0) WriteFileBytes(to, ReadFileBytes(from));
}
