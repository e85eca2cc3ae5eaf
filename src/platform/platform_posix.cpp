// POSIX implementation of the platform layer. The narrow code page is UTF-8,
// and wide paths reach the system calls through the same conversion.
//
// Error codes: LastError() holds errno values, with one exception. On Linux
// EDQUOT is 122, the value of kErrorInsufficientBuffer, so an errno equal to
// kErrorInsufficientBuffer is stored with kErrnoAliasBit added. That bit is
// the one Windows leaves to applications, far above any errno value, so the
// two never meet and ErrorText() still names both.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const uint32_t kErrnoAliasBit = 0x20000000;
const char16_t kReplacement = 0xFFFD;

thread_local uint32_t lastError = 0;

uint32_t FromErrno(int e) {
  uint32_t code = static_cast<uint32_t>(e);
  return code == kErrorInsufficientBuffer ? code | kErrnoAliasBit : code;
}

bool Fail(int e) {
  lastError = FromErrno(e);
  return false;
}

bool FailWithErrno() { return Fail(errno); }

// Picks the result of whichever strerror_r the C library declares.
[[maybe_unused]] const char *ErrnoText(int result, const char *buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char *ErrnoText(const char *result, const char *) { return result; }

/* ---- code-page conversions ---- */

// Collects output units: writes while there is room, counts all of them.
template <typename Unit> struct Sink {
  Unit *out;
  int64_t capacity;
  int64_t count = 0;

  Sink(Unit *o, int c) : out(o), capacity(o && c > 0 ? c : 0) {}
  void Put(uint32_t unit) {
    if (count < capacity) out[count] = static_cast<Unit>(unit);
    count++;
  }
  bool Querying() const { return capacity == 0; }
};

template <typename Unit> int Finish(const Sink<Unit> &sink) {
  if (sink.count > INT_MAX) return Fail(EOVERFLOW), 0;
  if (!sink.Querying() && sink.count > sink.capacity) {
    lastError = kErrorInsufficientBuffer;
    return 0;
  }
  return static_cast<int>(sink.count);
}

void PutUtf8(Sink<char> &sink, uint32_t cp) {
  static const unsigned char kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
  if (cp < 0x80) return sink.Put(cp);
  int tail = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;  // continuation bytes
  sink.Put(kLead[tail] | cp >> (6 * tail));
  for (int shift = 6 * (tail - 1); shift >= 0; shift -= 6) sink.Put(0x80 | (cp >> shift & 0x3F));
}

void PutUtf16(Sink<char16_t> &sink, uint32_t cp) {
  if (cp < 0x10000) return sink.Put(cp);
  sink.Put(0xD800 + ((cp - 0x10000) >> 10));
  sink.Put(0xDC00 + ((cp - 0x10000) & 0x3FF));
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// One code point from in[i..count); a lone surrogate reads as U+FFFD.
uint32_t NextFromUtf16(const char16_t *in, int count, int &i) {
  char16_t u = in[i++];
  if (IsHigh(u) && i < count && IsLow(in[i]))
    return 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (in[i++] - 0xDC00);
  return IsHigh(u) || IsLow(u) ? kReplacement : u;
}

// The range the second byte of a sequence must lie in, which excludes the
// overlong forms, the surrogates and everything above U+10FFFF; a lead byte
// that starts no sequence gives an empty range.
void SecondByteRange(unsigned char lead, unsigned char &low, unsigned char &high) {
  low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  else if (lead == 0xED) high = 0x9F;
  else if (lead == 0xF0) low = 0x90;
  else if (lead == 0xF4) high = 0x8F;
  else if (lead < 0xC2 || lead > 0xF4) low = 0xFF, high = 0;
}

int SequenceLength(unsigned char lead) { return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// One code point from in[i..count). An ill-formed sequence reads as U+FFFD
// and consumes its maximal subpart: the longest prefix that could still have
// begun a well-formed sequence, or else the one byte.
uint32_t NextFromUtf8(const unsigned char *in, int count, int &i) {
  unsigned char lead = in[i++], low, high;
  if (lead < 0x80) return lead;
  SecondByteRange(lead, low, high);
  int length = SequenceLength(lead);
  uint32_t cp = lead & (0x7F >> length);
  for (int k = 1; k < length; k++, low = 0x80, high = 0xBF) {
    if (i >= count || in[i] < low || in[i] > high) return kReplacement;
    cp = cp << 6 | (in[i++] & 0x3F);
  }
  return cp;
}

bool BadInput(const void *in, int count, int capacity) {
  return in == nullptr || count <= 0 || capacity < 0;
}

/* ---- paths ---- */

bool ToNarrow(const WideString &wide, std::string &narrow) {
  if (wide.find(u'\0') != WideString::npos) return Fail(EINVAL);  // would name another file
  int n = WideToMultiByte(wide.c_str(), int(wide.size()) + 1, nullptr, 0);
  if (n <= 0) return false;
  narrow.assign(size_t(n), '\0');
  if (WideToMultiByte(wide.c_str(), int(wide.size()) + 1, &narrow[0], n) != n) return false;
  narrow.pop_back();  // the converted terminator
  return true;
}

bool ToWide(const std::string &narrow, WideString &wide) {
  int n = MultiByteToWide(narrow.c_str(), int(narrow.size()) + 1, nullptr, 0);
  if (n <= 0) return false;
  wide.assign(size_t(n), u'\0');
  if (MultiByteToWide(narrow.c_str(), int(narrow.size()) + 1, &wide[0], n) != n) return false;
  wide.pop_back();
  return true;
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// folder + prefix + "XXXXXX", the template of mkstemp and mkdtemp.
bool UniqueTemplate(const WideString &folder, const char16_t *prefix, std::string &name) {
  std::string narrowFolder, narrowPrefix;
  if (!ToNarrow(folder, narrowFolder)) return false;
  if (prefix && !ToNarrow(prefix, narrowPrefix)) return false;
  name = WithSlash(narrowFolder) + narrowPrefix + "XXXXXX";
  return true;
}

std::string DirectoryOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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

// Fills the open copy from `from` and makes it durable with from's permissions.
bool FillCopy(const std::string &from, int copy) {
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  struct stat st;
  bool ok = fstat(source, &st) == 0 && CopyContent(source, copy) &&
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
bool Discard(const std::string &copy) {
  int saved = errno;
  unlink(copy.c_str());
  return Fail(saved);
}

// Copies `from` into a hidden file beside `to` and renames that over `to`.
// As on Windows, a source that cannot be deleted afterwards stays behind.
bool CopyAcross(const std::string &from, const std::string &to) {
  std::string dir = DirectoryOf(to);
  std::string copy = dir + "/.toxps.XXXXXX";  // short: `to` may use the whole name length
  int fd = mkostemp(&copy[0], O_CLOEXEC);
  if (fd < 0) return FailWithErrno();
  bool filled = FillCopy(from, fd);
  if (close(fd) != 0 || !filled) return Discard(copy);
  if (rename(copy.c_str(), to.c_str()) != 0) return Discard(copy);
  SyncDirectory(dir);
  unlink(from.c_str());
  return true;
}

// Copies the six characters mkstemp/mkdtemp chose into the wide name made
// from the template; `tail` units follow them there.
void FillUnique(WideString &wide, size_t tail, const std::string &path) {
  for (size_t i = 0; i < 6; i++)
    wide[wide.size() - tail - 6 + i] = char16_t(path[path.size() - 6 + i]);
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

uint32_t LastError() { return lastError; }

std::string ErrorText(uint32_t code) {
  if (code == kErrorInsufficientBuffer) return "buffer too small";
  char buffer[256] = "";
  int e = static_cast<int>(code & ~kErrnoAliasBit);
  return ErrnoText(strerror_r(e, buffer, sizeof buffer), buffer);
}

/* ---- conversions ---- */

int WideToMultiByte(const char16_t *in, int count, char *out, int capacity) {
  if (BadInput(in, count, capacity)) return Fail(EINVAL), 0;
  Sink<char> sink(out, capacity);
  for (int i = 0; i < count;) PutUtf8(sink, NextFromUtf16(in, count, i));
  return Finish(sink);
}

int MultiByteToWide(const char *in, int count, char16_t *out, int capacity) {
  if (BadInput(in, count, capacity)) return Fail(EINVAL), 0;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(in);
  Sink<char16_t> sink(out, capacity);
  for (int i = 0; i < count;) PutUtf16(sink, NextFromUtf8(bytes, count, i));
  return Finish(sink);
}

/* ---- arithmetic ---- */

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return Fail(EDOM), -1;
  int64_t product = int64_t(a) * b;
  bool negative = (product < 0) != (c < 0);
  uint64_t p = product < 0 ? 0 - uint64_t(product) : uint64_t(product);
  uint64_t d = c < 0 ? 0 - uint64_t(int64_t(c)) : uint64_t(c);
  uint64_t q = (p + d / 2) / d;  // halves away from zero, for odd d too
  if (q > (negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX))) return Fail(ERANGE), -1;
  return negative ? int32_t(-int64_t(q)) : int32_t(q);
}

namespace {

/* ---- temporary places ---- */

bool TempFolderUnguarded(WideString &folder) {
  const char *tmpdir = std::getenv("TMPDIR");
  std::string path = tmpdir && *tmpdir ? tmpdir : "/tmp";
  return ToWide(WithSlash(path), folder);
}

// The wide name is made from the template before anything exists, so that
// nothing can fail between creating the folder and handing it over.
bool MakePrivateDirUnguarded(const WideString &folder, const char16_t *prefix, WideString &dir) {
  std::string path;
  WideString made;
  if (!UniqueTemplate(folder, prefix, path) || !ToWide(path + '/', made)) return false;
  if (mkdtemp(&path[0]) == nullptr) return FailWithErrno();
  if (chmod(path.c_str(), 0700) != 0) {  // mkdtemp's mode went through the umask
    int saved = errno;
    rmdir(path.c_str());
    return Fail(saved);
  }
  FillUnique(made, 1, path);
  dir.swap(made);
  return true;
}

// Runs on every path out of the writer, so it takes no heap memory: the
// folder must go even when memory has run out.
bool RemovePrivateDirUnguarded(const WideString &dir) {
  char path[3 * PATH_MAX + 1];  // three UTF-8 bytes at most per UTF-16 unit
  if (dir.size() > PATH_MAX || dir.find(u'\0') != WideString::npos) return Fail(ENAMETOOLONG);
  if (WideToMultiByte(dir.c_str(), int(dir.size()) + 1, path, int(sizeof path)) <= 0) return false;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FailWithErrno();
  DIR *entries = fdopendir(fd);
  if (entries == nullptr) {
    int saved = errno;
    close(fd);
    return Fail(saved);
  }
  while (struct dirent *entry = readdir(entries))
    unlinkat(fd, entry->d_name, 0);  // fails on ".", ".." and folders, which stay
  closedir(entries);
  return rmdir(path) == 0 || FailWithErrno();
}

bool ReserveTempNameUnguarded(const WideString &folder, const char16_t *prefix, WideString &name) {
  std::string path;
  WideString made;
  if (!UniqueTemplate(folder, prefix, path) || !ToWide(path, made)) return false;
  int fd = mkostemp(&path[0], O_CLOEXEC);
  if (fd < 0) return FailWithErrno();
  close(fd);
  FillUnique(made, 0, path);
  name.swap(made);
  return true;
}

/* ---- files ---- */

bool RemoveFileUnguarded(const WideString &path) {
  std::string narrow;
  if (!ToNarrow(path, narrow)) return false;
  return unlink(narrow.c_str()) == 0 || FailWithErrno();
}

bool MoveFileReplaceUnguarded(const WideString &from, const WideString &to) {
  std::string source, target;
  if (!ToNarrow(from, source) || !ToNarrow(to, target)) return false;
  if (rename(source.c_str(), target.c_str()) == 0) return true;
  if (errno != EXDEV) return FailWithErrno();
  return CopyAcross(source, target);
}

}  // namespace

bool TempFolder(WideString &folder) {
  return Guarded([&] { return TempFolderUnguarded(folder); });
}

bool MakePrivateDir(const WideString &folder, const char16_t *prefix, WideString &dir) {
  return Guarded([&] { return MakePrivateDirUnguarded(folder, prefix, dir); });
}

bool RemovePrivateDir(const WideString &dir) {
  return Guarded([&] { return RemovePrivateDirUnguarded(dir); });
}

bool ReserveTempName(const WideString &folder, const char16_t *prefix, WideString &name) {
  return Guarded([&] { return ReserveTempNameUnguarded(folder, prefix, name); });
}

bool RemoveFile(const WideString &path) {
  return Guarded([&] { return RemoveFileUnguarded(path); });
}

// A copy across file systems that runs out of memory removes itself (Discard
// runs on every failure after the copy exists; its path is made before).
bool MoveFileReplace(const WideString &from, const WideString &to) {
  return Guarded([&] { return MoveFileReplaceUnguarded(from, to); });
}

namespace {

// 0 when `fd` is a regular file, else the error to report.
int RegularFileError(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return S_ISREG(st.st_mode) ? 0 : EINVAL;
}

}  // namespace

// Regular files only: a FIFO would block the open (and a device the reads)
// for ever, so the open does not wait and anything else is refused.
FILE *OpenForReading(const char *utf8Path) {
  int fd = open(utf8Path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(errno), nullptr;
  int e = RegularFileError(fd);
  if (e == 0 && fcntl(fd, F_SETFL, 0) != 0) e = errno;  // reads wait again
  FILE *file = e == 0 ? fdopen(fd, "rb") : nullptr;
  if (file != nullptr) return file;
  if (e == 0) e = errno;
  close(fd);
  return Fail(e), nullptr;
}

/* ---- global heap ---- */

void *GlobalAllocFixed(size_t bytes) {
  void *block = std::malloc(bytes ? bytes : 1);
  if (block == nullptr) Fail(ENOMEM);
  return block;
}

void GlobalFree(void *block) { std::free(block); }

}  // namespace platform
