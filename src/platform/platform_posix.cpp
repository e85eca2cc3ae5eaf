// POSIX implementation of the platform layer. Names are the system's own
// bytes, whatever their encoding, and reach the system calls unchanged.
#include "platform/platform.h"
#include "platform/work.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/interrupt.h"

namespace platform {

namespace {

// Initial-exec: a few bytes of the static TLS that glibc keeps for libraries
// opened later, instead of TLS made on first use (which LeakSanitizer then
// misreads in hosts such as luajit).
__attribute__((tls_model("initial-exec"))) thread_local Error lastError;

ErrorKind KindOf(int e) {
  switch (e) {
    case 0: return ErrorKind::kNone;
    case ENOENT: return ErrorKind::kNotFound;
    case EACCES: case EPERM: case EROFS: return ErrorKind::kDenied;
    case EEXIST: return ErrorKind::kExists;
    case ENOTDIR: return ErrorKind::kNotDirectory;
    case EISDIR: return ErrorKind::kIsDirectory;
    case ENOSPC: case EDQUOT: case EFBIG: return ErrorKind::kNoSpace;
    case ENOMEM: return ErrorKind::kNoMemory;
    case ENAMETOOLONG: return ErrorKind::kTooLong;
    case EILSEQ: return ErrorKind::kNotUtf8;
    case EINVAL: return ErrorKind::kInvalid;
    default: return ErrorKind::kOther;
  }
}

bool Fail(int e) {
  lastError.kind = KindOf(e);
  lastError.code = static_cast<uint32_t>(e);
  return false;
}

bool FailWithErrno() { return Fail(errno); }

// Picks the result of whichever strerror_r the C library declares.
[[maybe_unused]] const char *ErrnoText(int result, const char *buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char *ErrnoText(const char *result, const char *) { return result; }

/* ---- paths ---- */

// A zero byte would end the name the system reads: another file.
bool Whole(const std::string &path) { return path.find('\0') == std::string::npos || Fail(EINVAL); }

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// A folder's own name: with a slash added it can pass the limit the folder
// itself keeps to.
void TrimSlashes(char *path) {
  size_t length = std::strlen(path);
  while (length > 1 && path[length - 1] == '/') path[--length] = '\0';
}

// Holds off the signals a CleanUpOnInterrupt handler takes while something
// is made that the record does not name yet. Only for a caller with a record:
// other callers' signals are theirs.
class EndingSignalsHeld {
 public:
  explicit EndingSignalsHeld(bool hold) : held_(hold) {
    if (!held_) return;
    sigset_t ending;
    sigemptyset(&ending);
    AddEndingSignals(&ending);
    pthread_sigmask(SIG_BLOCK, &ending, &saved_);
  }
  ~EndingSignalsHeld() {
    if (held_) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);  // a pending one is handled now
  }
  EndingSignalsHeld(const EndingSignalsHeld &) = delete;
  EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;

 private:
  bool held_;
  sigset_t saved_;
};

// folder + prefix + "XXXXXX", the template of mkstemp and mkdtemp.
bool UniqueTemplate(const std::string &folder, const char *prefix, std::string &name) {
  if (!Whole(folder)) return false;
  name = WithSlash(folder) + (prefix ? prefix : "") + "XXXXXX";
  return true;
}

std::string DirectoryOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void Identify(const struct stat &st, FileIdentity *identity) {
  identity->volume = uint64_t(st.st_dev);
  identity->file = uint64_t(st.st_ino);
  identity->regular = S_ISREG(st.st_mode);
}

/* ---- moving across file systems ---- */

bool WriteAll(int fd, const char *data, ssize_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size_t(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data += n, size -= n;
  }
  return true;
}

bool CopyContent(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (!WriteAll(to, buffer, n)) return false;
  }
}

// The owner and group AdoptAttributes gave the archive: both for root; for
// others the group where they may give it (a copy in a setgid folder took
// that folder's, as any new file there does).
bool CopyOwners(int copy, const struct stat &st) {
  if (geteuid() == 0) return fchown(copy, st.st_uid, st.st_gid) == 0;
  return fchown(copy, uid_t(-1), st.st_gid) == 0 || errno == EPERM;
}

// The moved file is the caller's own, in its private folder, but its mode
// may refuse even its owner (the old document's 0200, a umask of 0777): then
// it is opened with the owner's right to read given for that moment.
int OpenOwnForReading(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 || errno != EACCES || stat(path.c_str(), &st) != 0) return fd;
  if (chmod(path.c_str(), (st.st_mode & 07777) | S_IRUSR) != 0) return -1;
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int saved = errno;
  if (chmod(path.c_str(), st.st_mode & 07777) != 0 && fd >= 0) {
    saved = errno;
    close(fd);
    fd = -1;
  }
  errno = saved;
  return fd;
}

// Fills the open copy from `from` and makes it durable with from's permissions.
bool FillCopy(const std::string &from, int copy) {
  int source = OpenOwnForReading(from);
  if (source < 0) return false;
  struct stat st;
  bool ok = fstat(source, &st) == 0 && CopyContent(source, copy) && CopyOwners(copy, st) &&
            fchmod(copy, st.st_mode & 0777) == 0 && fsync(copy) == 0;
  int saved = errno;
  close(source);
  errno = saved;
  return ok;
}

// Best effort: a file system that cannot sync a directory still renamed.
void SyncDirectory(const std::string &dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Removes the unfinished copy, keeping the error that stopped it.
bool Discard(const std::string &copy, RecordedPath *slot) {
  int saved = errno;
  unlink(copy.c_str());
  Release(slot, copy.c_str());
  return Fail(saved);
}

// Makes the file `name` (a mkostemp template), in `slot` from the moment it
// exists.
int CreateRecorded(std::string &name, RecordedPath *slot) {
  EndingSignalsHeld held(slot != nullptr);
  int fd = mkostemp(&name[0], O_CLOEXEC);
  int saved = errno;
  if (fd >= 0) Hold(slot, name.c_str());
  errno = saved;
  return fd;
}

// Copies `from` into a hidden file beside `to` and renames that over `to`.
// As on Windows, a source that cannot be deleted afterwards stays behind.
bool CopyAcross(const std::string &from, const std::string &to, RecordedPath *slot) {
  std::string dir = DirectoryOf(to);
  std::string copy = dir + "/.toxps.XXXXXX";  // short: `to` may use the whole name length
  int fd = CreateRecorded(copy, slot);
  if (fd < 0) return FailWithErrno();
  bool filled = FillCopy(from, fd);
  if (close(fd) != 0 || !filled) return Discard(copy, slot);
  if (rename(copy.c_str(), to.c_str()) != 0) return Discard(copy, slot);
  Release(slot, copy.c_str());
  SyncDirectory(dir);
  unlink(from.c_str());
  return true;
}

// The layer reports exhausted memory like any other failure: its callers
// clean up in destructors, where an exception would end the process.
template <typename Body> bool Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return Fail(ENOMEM);
  }
}

}  // namespace

/* ---- errors ---- */

Error LastError() { return lastError; }

std::string ErrorText(const Error &error) {
  // errno has no word for these
  if (const char *own = OwnWording(error.kind)) return own;
  char buffer[256] = "";
  return ErrnoText(strerror_r(static_cast<int>(error.code), buffer, sizeof buffer), buffer);
}

namespace {

/* ---- temporary places ---- */

bool TempFolderUnguarded(std::string &folder) {
  const char *tmpdir = std::getenv("TMPDIR");
  folder = WithSlash(tmpdir && *tmpdir ? tmpdir : "/tmp");
  return true;
}

// mkdtemp's folder, in `slot` from the moment it exists.
bool CreatePrivateDir(std::string &path, RecordedPath *slot) {
  EndingSignalsHeld held(slot != nullptr);
  if (mkdtemp(&path[0]) == nullptr) return FailWithErrno();
  Hold(slot, path.c_str());
  return true;
}

// The name with its slash is made before anything exists, so that nothing
// can fail between creating the folder and handing it over.
bool MakePrivateDirUnguarded(const std::string &folder, const char *prefix, std::string &dir,
                             CleanupRecord *record) {
  std::string path;
  if (!UniqueTemplate(folder, prefix, path)) return false;
  std::string made = path + '/';
  if (!CreatePrivateDir(path, FolderSlot(record))) return false;
  if (chmod(path.c_str(), 0700) != 0) {  // mkdtemp's mode went through the umask
    int saved = errno;
    rmdir(path.c_str());
    Release(FolderSlot(record), path.c_str());
    return Fail(saved);
  }
  made.replace(0, path.size(), path);  // the unique part mkdtemp chose
  dir.swap(made);
  return true;
}

// Runs on every path out of the writer, so it takes no heap memory: the
// folder must go even when memory has run out.
bool RemovePrivateDirUnguarded(const std::string &dir, CleanupRecord *record) {
  char path[PATH_MAX + 1];
  if (!Whole(dir)) return false;
  if (dir.size() >= sizeof path) return Fail(ENAMETOOLONG);
  std::memcpy(path, dir.c_str(), dir.size() + 1);
  TrimSlashes(path);
  bool removed = RemoveNamedFolderOfFiles(path) || FailWithErrno();
  Release(FolderSlot(record), path);
  return removed;
}

bool ReserveTempNameUnguarded(const std::string &folder, const char *prefix, std::string &name,
                              CleanupRecord *record) {
  std::string path;
  if (!UniqueTemplate(folder, prefix, path)) return false;
  int fd = CreateRecorded(path, CopySlot(record));
  if (fd < 0) return FailWithErrno();
  close(fd);
  name.swap(path);
  return true;
}

/* ---- files ---- */

bool MoveFileReplaceUnguarded(const std::string &source, const std::string &target,
                              CleanupRecord *record) {
  if (!Whole(source) || !Whole(target)) return false;
  std::string folder = DirectoryOf(target);  // before the move: nothing may fail after it
  if (rename(source.c_str(), target.c_str()) == 0) {
    SyncDirectory(folder);  // the new name itself must reach the disk
    return true;
  }
  if (errno != EXDEV) return FailWithErrno();
  return CopyAcross(source, target, CopySlot(record));
}

/* ---- unnamed files ---- */

// A name beside `to` that no one uses: the link of an unnamed file is made
// there, then moved over `to` (a link cannot replace a name).
std::string LinkName(const std::string &to, unsigned attempt) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  uint64_t n = (uint64_t(getpid()) << 32) ^ uint64_t(reinterpret_cast<uintptr_t>(&to)) ^
               (uint64_t(attempt) * 0x9E3779B97F4A7C15ull) ^ uint64_t(time(nullptr)) * 2654435761u;
  std::string name = DirectoryOf(to) + "/.toxps.";
  for (int i = 0; i < 8; i++, n /= 36) name += kDigits[n % 36];
  return name;
}

// Links the unnamed file `fd` as `name`: by its /proc name, which any user
// may; else by the descriptor itself, which needs a privilege.
bool LinkAs(int fd, const std::string &name) {
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
#ifdef AT_EMPTY_PATH
  return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
#else
  return false;
#endif
}

bool LinkUnnamedUnguarded(int fd, const std::string &to, bool replace, CleanupRecord *record) {
  if (!Whole(to)) return false;
  std::string folder = DirectoryOf(to);
  if (!replace) {  // a new document: its name in one step, and nothing else ever named
    if (LinkAs(fd, to)) {
      SyncDirectory(folder);
      return true;
    }
    if (errno != EEXIST) return FailWithErrno();  // else made since: replaced as any other
  }
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    std::string name = LinkName(to, attempt);
    RecordedPath *slot = CopySlot(record);
    {
      EndingSignalsHeld held(slot != nullptr);
      if (!LinkAs(fd, name)) {
        if (errno == EEXIST) continue;
        return FailWithErrno();
      }
      Hold(slot, name.c_str());
    }
    if (rename(name.c_str(), to.c_str()) != 0) {
      int saved = errno;
      unlink(name.c_str());
      Release(slot, name.c_str());
      return Fail(saved);
    }
    Release(slot, name.c_str());
    SyncDirectory(folder);
    return true;
  }
  return Fail(EEXIST);
}

/* ---- destinations ---- */

const int kMaxLinks = 40;  // as the kernel's own limit on a path's links

// `link`'s target, relative to the link's folder when it is not absolute.
bool ReadLink(const std::string &link, std::string &target) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  if (n < 0) return FailWithErrno();
  if (size_t(n) == sizeof buffer) return Fail(ENAMETOOLONG);
  std::string found(buffer, size_t(n));
  if (found[0] != '/' && link.find('/') != std::string::npos)
    found = link.substr(0, link.rfind('/') + 1) + found;
  target.swap(found);  // `target` may be `link` itself
  return true;
}

// The kernel's rule for links in shared folders (fs.protected_symlinks),
// kept whatever that setting says, as the links are followed here and not by
// the kernel: in a sticky folder that anyone may write (a shared /tmp) a
// link is followed only by its owner, or when it is the folder owner's. So a
// link planted there by another user cannot send the document over a file
// of the caller's. `link` is described by `st`.
bool MayFollow(const std::string &link, const struct stat &st) {
  if (st.st_uid == geteuid()) return true;
  struct stat folder;
  if (stat(DirectoryOf(link).c_str(), &folder) != 0) return FailWithErrno();
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return folder.st_uid == st.st_uid || Fail(EACCES);
}

// Follows `path` while it is a symbolic link; `st` describes what it ends at.
bool FollowLinks(std::string &path, struct stat &st, bool &exists) {
  for (int hops = 0;; hops++) {
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return FailWithErrno();
      exists = false;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) return exists = true;
    if (hops == kMaxLinks) return Fail(ELOOP);
    if (!MayFollow(path, st) || !ReadLink(path, path)) return false;
  }
}

// In a sticky folder only the file's owner, the folder's or a privileged
// caller may replace a file, which the move would find only after the work.
bool MayReplace(const struct stat &file, const struct stat &folder) {
  uid_t me = geteuid();
  if (!(folder.st_mode & S_ISVTX) || me == 0 || file.st_uid == me || folder.st_uid == me) return true;
  return Fail(EPERM);
}

bool ResolveDestinationUnguarded(const std::string &name, Destination &d) {
  std::string path = name;
  if (!Whole(path)) return false;
  if (path.empty()) return Fail(ENOENT);
  struct stat st;
  bool exists = false;
  if (!FollowLinks(path, st, exists)) return false;
  if (exists && S_ISDIR(st.st_mode)) return Fail(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    lastError = Error{ErrorKind::kNotRegularFile, uint32_t(EINVAL)};
    return false;
  }
  std::string folder = DirectoryOf(path);
  struct stat fst;
  if (!exists && path.back() == '/') return Fail(ENOENT);  // "out/": no file can have that name
  if (stat(folder.c_str(), &fst) != 0) return FailWithErrno();
  if (!S_ISDIR(fst.st_mode)) return Fail(ENOTDIR);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return FailWithErrno();
  if (exists && !MayReplace(st, fst)) return false;
  d.target.swap(path);
  d.exists = exists;
  d.mode = exists ? uint32_t(st.st_mode & 0777) : 0;
  d.owner = exists ? uint32_t(st.st_uid) : 0;
  d.group = uint32_t(exists ? st.st_gid : fst.st_gid);
  d.hasGroup = exists || (fst.st_mode & S_ISGID);
  if (exists) Identify(st, &d.identity);
  return true;
}

// The group first: a change of owner or group may clear mode bits.
// By the file's name, or by `fd` when it is not -1.
bool AdoptAttributesUnguarded(const std::string &path, int fd, const Destination &d) {
  if (!d.hasGroup) return true;
  if (fd < 0 && !Whole(path)) return false;
  // Only a privileged caller may give a file away; for others the owner is
  // the caller, as for any file they write, and the group one of theirs.
  bool root = geteuid() == 0;
  uid_t owner = root && d.exists ? uid_t(d.owner) : uid_t(-1);
  bool grouped = (fd >= 0 ? fchown(fd, owner, gid_t(d.group)) : chown(path.c_str(), owner, gid_t(d.group))) == 0;
  if (!d.exists) return true;  // a setgid folder's group for a new file: where it can be given
  if (!grouped && (root || errno != EPERM)) return FailWithErrno();
  mode_t mode = grouped ? mode_t(d.mode) : mode_t(d.mode) & ~mode_t(S_IRWXG);
  return (fd >= 0 ? fchmod(fd, mode) : chmod(path.c_str(), mode)) == 0 || FailWithErrno();
}

}  // namespace

bool TempFolder(std::string &folder) {
  return Guarded([&] { return TempFolderUnguarded(folder); });
}

bool MakePrivateDir(const std::string &folder, const char *prefix, std::string &dir,
                    CleanupRecord *record) {
  return Guarded([&] { return MakePrivateDirUnguarded(folder, prefix, dir, record); });
}

bool RemovePrivateDir(const std::string &dir, CleanupRecord *record) {
  return Guarded([&] { return RemovePrivateDirUnguarded(dir, record); });
}

bool ReserveTempName(const std::string &folder, const char *prefix, std::string &name,
                     CleanupRecord *record) {
  return Guarded([&] { return ReserveTempNameUnguarded(folder, prefix, name, record); });
}

bool RemoveFile(const std::string &path) {
  return Whole(path) && (unlink(path.c_str()) == 0 || FailWithErrno());
}

bool ResolveDestination(const std::string &path, Destination &destination) {
  return Guarded([&] { return ResolveDestinationUnguarded(path, destination); });
}

bool AdoptAttributes(const std::string &file, const Destination &destination) {
  return Guarded([&] { return AdoptAttributesUnguarded(file, -1, destination); });
}

bool AdoptAttributesOf(int fd, const Destination &destination) {
  return Guarded([&] { return AdoptAttributesUnguarded(std::string(), fd, destination); });
}

int OpenUnnamed(const std::string &folder, int *fd) {
#ifdef O_TMPFILE
  if (folder.find('\0') != std::string::npos) return EINVAL;
  *fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);  // 0666 less the umask
  return *fd < 0 ? errno : 0;
#else
  (void)folder;
  *fd = -1;
  return EOPNOTSUPP;
#endif
}

bool LinkUnnamedReplace(int fd, const std::string &to, bool replace, CleanupRecord *record) {
  return Guarded([&] { return LinkUnnamedUnguarded(fd, to, replace, record); });
}

// A copy across file systems that runs out of memory removes itself (Discard
// runs on every failure after the copy exists; its path is made before).
bool MoveFileReplace(const std::string &from, const std::string &to, CleanupRecord *record) {
  return Guarded([&] { return MoveFileReplaceUnguarded(from, to, record); });
}

namespace {

// True when `fd` is a regular file, else false with the error set.
bool IsRegularFile(int fd, uint64_t *size, FileIdentity *identity) {
  struct stat st;
  if (fstat(fd, &st) != 0) return FailWithErrno();
  if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
  if (size) *size = uint64_t(st.st_size);
  if (identity) Identify(st, identity);
  if (S_ISREG(st.st_mode)) return true;
  lastError = Error{ErrorKind::kNotRegularFile, uint32_t(EINVAL)};
  return false;
}

}  // namespace

// Regular files only: a FIFO would block the open (and a device the reads)
// for ever, so the open does not wait and anything else is refused. Reads of
// a regular file never wait, so O_NONBLOCK can stay.
int OpenForWriting(const std::string &path, int *fd) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  // Made afresh, so that the kernel gives it 0666 less the umask (reading
  // the umask would change it for every thread a moment); the name is in a
  // private folder, where no one else makes files.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  *fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  return *fd < 0 ? errno : 0;
}

int WriteAt(int fd, uint64_t offset, const void *data, size_t n) {
  const char *bytes = static_cast<const char *>(data);
  while (n > 0) {
    ssize_t done = pwrite(fd, bytes, n, off_t(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    if (done == 0) return ENOSPC;  // a regular file takes some or says why not
    bytes += done;
    offset += uint64_t(done);
    n -= size_t(done);
  }
  return 0;
}

void ReserveWritten(int fd, uint64_t bytes) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  // Not posix_fallocate, which writes zeros where the file system has no
  // allocation of its own.
  if (bytes > 0 && bytes <= uint64_t(INT64_MAX)) (void)fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes));
#else
  (void)fd;
  (void)bytes;
#endif
}

int SyncWritten(int fd) { return fsync(fd) == 0 ? 0 : errno; }

int CloseWritten(int fd) { return close(fd) == 0 ? 0 : errno; }

unsigned UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return unsigned(CPU_COUNT(&set));
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? unsigned(online) : 1;
}

// A new thread starts with its creator's mask: all blocked while it is made.
bool StartWorker(std::thread *worker, void (*run)(void *), void *arg) {
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  bool started = true;
  try {
    *worker = std::thread(run, arg);
  } catch (...) {  // std::system_error, or std::bad_alloc for its state
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return started;
}

bool ReadFromFile(FILE *file, void *data, size_t n, size_t *got) {
  *got = std::fread(data, 1, n, file);
  return !std::ferror(file) || FailWithErrno();
}

// By the descriptor: the stream holds nothing that the read would pass, and
// goes on from where it leaves the file. A stream of memory has none.
bool ReadBlock(FILE *file, void *data, size_t n, size_t *got, bool *ended) {
  int fd = fileno(file);
  if (fd < 0) {
    if (!ReadFromFile(file, data, n, got)) return false;
    *ended = std::feof(file) != 0;
    return true;
  }
  ssize_t r;
  do r = read(fd, data, n);
  while (r < 0 && errno == EINTR);
  if (r < 0) return FailWithErrno();
  *got = size_t(r);
  *ended = *got < n;
  return true;
}

bool SeekFile(FILE *file, uint64_t offset) {
  if (offset > uint64_t(INT64_MAX)) return Fail(EINVAL);
  return fseeko(file, off_t(offset), SEEK_SET) == 0 || FailWithErrno();
}

FILE *OpenForReading(const std::string &path, uint64_t *size, FileIdentity *identity) {
  return Whole(path) ? OpenForReading(path.c_str(), size, identity) : nullptr;
}

FILE *OpenForReading(const char *path, uint64_t *size, FileIdentity *identity) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(errno), nullptr;
  bool usable = IsRegularFile(fd, size, identity);
  FILE *file = usable ? fdopen(fd, "rb") : nullptr;
  if (file != nullptr) return file;
  if (usable) FailWithErrno();
  Error saved = lastError;
  close(fd);
  lastError = saved;
  return nullptr;
}

ReadHandle OpenForReadingAt(const std::string &path, uint64_t *size, FileIdentity *identity) {
  if (!Whole(path)) return kNoFile;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(errno), kNoFile;
  if (!size || IsRegularFile(fd, size, identity)) return fd;
  Error saved = lastError;
  close(fd);
  lastError = saved;
  return kNoFile;
}

bool ReadSomeAt(ReadHandle file, uint64_t offset, void *out, size_t n, size_t *got) {
  if (offset > uint64_t(INT64_MAX)) return Fail(EINVAL);
  ssize_t r;
  do r = pread(int(file), out, n, off_t(offset));
  while (r < 0 && errno == EINTR);
  if (r < 0 && errno == ESPIPE) {  // a FIFO, socket or terminal where a file was planned
    lastError = Error{ErrorKind::kNotRegularFile, uint32_t(EINVAL)};
    return false;
  }
  if (r < 0) return FailWithErrno();
  *got = size_t(r);
  return true;
}

void CloseReading(ReadHandle file) {
  if (file != kNoFile) close(int(file));
}

// fdopen asks the descriptor's flags (an fcntl): made only when wanted.
FILE *StreamOf(ReadHandle file) {
  FILE *stream = fdopen(int(file), "rb");
  if (!stream) {
    FailWithErrno();
    Error saved = lastError;
    close(int(file));
    lastError = saved;
    return nullptr;
  }
  return stream;
}

/* ---- files of any kind ---- */

FILE *OpenAnyForReading(const std::string &path) {
  if (!Whole(path)) return nullptr;
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) FailWithErrno();
  return file;
}

bool IdentifyFile(const std::string &path, FileIdentity *identity) {
  struct stat st;
  if (!Whole(path)) return false;
  if (stat(path.c_str(), &st) != 0) return FailWithErrno();
  Identify(st, identity);
  return true;
}

/* ---- signals ---- */

void AddEndingSignals(sigset_t *set) {
  static const int kNamed[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,
                               SIGUSR1, SIGUSR2,   SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU,
#ifdef SIGSTKFLT
                               SIGSTKFLT,
#endif
#ifdef SIGPWR
                               SIGPWR,
#endif
  };
  for (int s : kNamed) sigaddset(set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; s++) sigaddset(set, s);
}

/* ---- reading at offsets ---- */

// pread leaves the descriptor's position alone, so a reader that goes on
// with fread after it finds the file where it left it.
bool ReadAt(FILE *file, uint64_t offset, void *out, size_t n) {
  unsigned char *to = static_cast<unsigned char *>(out);
  int fd = fileno(file);
  while (n > 0) {
    if (offset > uint64_t(INT64_MAX)) return Fail(EINVAL);
    ssize_t got = pread(fd, to, n, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FailWithErrno();
    if (got == 0) return Fail(0);
    to += got;
    offset += uint64_t(got);
    n -= size_t(got);
  }
  return true;
}

bool FileSize(FILE *file, uint64_t *size) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return FailWithErrno();
  *size = uint64_t(st.st_size);
  return true;
}

/* ---- removal by name, also in a signal handler ---- */

namespace {

// Unlinks the entries of the open folder `fd` from its read position on;
// gives how many went. Reads with getdents64 into the stack, as no directory
// stream can be opened without the heap.
int UnlinkEntries(int fd) {
  alignas(struct dirent64) char buffer[2048];
  int removed = 0;
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) return removed;
    for (long at = 0; at < n;) {
      const struct dirent64 *entry = reinterpret_cast<const struct dirent64 *>(buffer + at);
      if (unlinkat(fd, entry->d_name, 0) == 0) removed++;  // ".", ".." and folders stay
      at += entry->d_reclen;
    }
  }
}

}  // namespace

bool RemoveNamedFile(const char *path) { return unlink(path) == 0; }

// A read of a folder may miss entries next to ones removed since it began,
// so it is read again until a read removes nothing.
bool RemoveNamedFolderOfFiles(const char *path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  for (int pass = 0; pass < 8 && UnlinkEntries(fd) > 0; pass++) lseek(fd, 0, SEEK_SET);
  close(fd);
  return rmdir(path) == 0;
}

/* ---- global heap ---- */

void *GlobalAllocFixed(size_t bytes) {
  void *block = std::malloc(bytes ? bytes : 1);
  if (block == nullptr) Fail(ENOMEM);
  return block;
}

void GlobalFree(void *block) { std::free(block); }

}  // namespace platform
