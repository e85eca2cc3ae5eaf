// The platform layer on Windows: the system's own calls, UTF-16 names.
#include "platform/platform.h"
#include "platform/work.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>  // _fstat64

#include <windows.h>

#include "platform/interrupt.h"

#ifndef ERROR_DIRECTORY_NOT_SUPPORTED  // "An operation is not supported on a directory."
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide names are UTF-16");

namespace {

const DWORD kPathUnits = MAX_PATH;  // 260, terminator included
const int kUniqueTries = 100;

const wchar_t *W(const WideString &s) { return reinterpret_cast<const wchar_t *>(s.c_str()); }
const wchar_t *W(const char16_t *s) { return reinterpret_cast<const wchar_t *>(s); }
WideString Wide(const wchar_t *s) { return WideString(reinterpret_cast<const char16_t *>(s)); }

// The runtime reports through errno; the Win32 code beneath is kept when the
// runtime's call left one, else errno is mapped to its nearest Win32 code.
bool FailFromErrno() {
  if (GetLastError() != ERROR_SUCCESS) return false;
  switch (errno) {
    case ENOENT: SetLastError(ERROR_FILE_NOT_FOUND); break;
    case EACCES: SetLastError(ERROR_ACCESS_DENIED); break;
    case ENOMEM: SetLastError(ERROR_NOT_ENOUGH_MEMORY); break;
    default: SetLastError(ERROR_GEN_FAILURE); break;
  }
  return false;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The folder part of `path` with its separator, or "." for a bare name.
WideString FolderOf(const WideString &path) {
  size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) end--;
  return end == 0 ? WideString(u".") : path.substr(0, end);
}

WideString WithoutSeparator(const WideString &dir) {
  size_t end = dir.size();
  while (end > 0 && IsSeparator(dir[end - 1])) end--;
  return dir.substr(0, end);
}

// ERROR_SUCCESS, or the first failure; goes on past a file it cannot delete.
DWORD RemoveFilesIn(const WideString &dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(W(dir + u"*"), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = ERROR_SUCCESS;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;  // ".", ".."
    if (!DeleteFileW(W(dir + Wide(found.cFileName))) && !error) error = GetLastError();
  } while (FindNextFileW(search, &found));
  if (!error && GetLastError() != ERROR_NO_MORE_FILES) error = GetLastError();
  FindClose(search);
  return error;
}

bool MoveWithFlags(const WideString &from, const WideString &to, DWORD flags) {
  return MoveFileExW(W(from), W(to), flags | MOVEFILE_WRITE_THROUGH) != 0;
}

// Another volume: copy beside `to` first, so that the last step is a rename
// on one volume again and `to` is never seen half written.
bool MoveAcrossVolumes(const WideString &from, const WideString &to, platform::RecordedPath *slot) {
  WideString staged;
  if (!platform::ReserveTempName(FolderOf(to), u"XPS", staged)) return false;
  std::string recorded = utf::Encode(staged);
  platform::Hold(slot, recorded.c_str());
  bool moved = MoveWithFlags(from, staged, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) &&
               MoveWithFlags(staged, to, MOVEFILE_REPLACE_EXISTING);
  DWORD error = GetLastError();
  if (!moved) DeleteFileW(W(staged));
  platform::Release(slot, recorded.c_str());
  SetLastError(moved ? ERROR_SUCCESS : error);
  return moved;
}

// A recorded UTF-8 name as the wide name the system takes, without the heap.
bool WideName(const char *path, wchar_t (&wide)[platform::kRecordedPathBytes]) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide,
                             int(platform::kRecordedPathBytes)) > 0;
}

}  // namespace

namespace platform {

namespace {

ErrorKind KindOf(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return ErrorKind::kNone;
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return ErrorKind::kNotFound;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_WRITE_PROTECT:
      return ErrorKind::kDenied;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return ErrorKind::kExists;
    case ERROR_DIRECTORY: return ErrorKind::kNotDirectory;
    case ERROR_DIRECTORY_NOT_SUPPORTED: return ErrorKind::kIsDirectory;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return ErrorKind::kNoSpace;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return ErrorKind::kNoMemory;
    case ERROR_FILENAME_EXCED_RANGE: case ERROR_BUFFER_OVERFLOW: case ERROR_INSUFFICIENT_BUFFER:
      return ErrorKind::kTooLong;
    case ERROR_INVALID_NAME: case ERROR_INVALID_PARAMETER: case ERROR_NO_UNICODE_TRANSLATION:
      return ErrorKind::kInvalid;
    default: return ErrorKind::kOther;
  }
}

}  // namespace

Error LastError() {
  DWORD code = GetLastError();
  return Error{KindOf(code), uint32_t(code)};
}

std::string ErrorText(const Error &error) {
  DWORD code = error.code;
  char *text = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  DWORD length = FormatMessageA(flags, nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string line = length ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n'))
    line.pop_back();
  if (!line.empty()) return line;
  char fallback[32];
  std::snprintf(fallback, sizeof fallback, "error %lu", static_cast<unsigned long>(code));
  return fallback;
}

bool TempFolder(WideString &folder, std::string *name) {
  wchar_t buffer[kPathUnits];
  DWORD length = GetTempPathW(kPathUnits, buffer);
  if (name) *name = length > 0 && length < kPathUnits ? utf::Encode(Wide(buffer)) : std::string();
  if (length == 0) return false;
  if (length >= kPathUnits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  folder = Wide(buffer);
  return true;
}

// The temporary folder is the user's own, and a new directory inherits its
// access list. A name is reserved as a file, then turned into the directory;
// another process may take the name in between, hence the retries.
bool MakePrivateDir(const WideString &folder, const char16_t *prefix, WideString &dir,
                    CleanupRecord *record) {
  for (int attempt = 0; attempt < kUniqueTries; attempt++) {
    WideString name;
    if (!ReserveTempName(folder, prefix, name)) return false;
    if (!DeleteFileW(W(name))) return false;
    if (CreateDirectoryW(W(name), nullptr)) {
      Hold(FolderSlot(record), utf::Encode(name).c_str());
      dir = name + u"\\";
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool RemovePrivateDir(const WideString &dir, CleanupRecord *record) {
  DWORD error = RemoveFilesIn(dir);
  WideString name = WithoutSeparator(dir);
  if (!RemoveDirectoryW(W(name)) && !error) error = GetLastError();
  Release(FolderSlot(record), utf::Encode(name).c_str());
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

// A console event's handler runs on a thread of its own, which nothing holds
// off: the name is recorded at once.
bool ReserveTempName(const WideString &folder, const char16_t *prefix, WideString &name,
                     CleanupRecord *record) {
  wchar_t buffer[kPathUnits];
  if (GetTempFileNameW(W(folder), W(prefix), 0, buffer) == 0) return false;
  name = Wide(buffer);
  if (record) Hold(CopySlot(record), utf::Encode(name).c_str());
  return true;
}

bool RemoveFile(const WideString &path) {
  SetLastError(ERROR_SUCCESS);
  return _wunlink(W(path)) == 0 || FailFromErrno();
}

// A link (reparse point) is replaced like a file, as Windows' own moves do;
// an ACL is the folder's to give, so nothing is copied from the old file.
bool CheckDestination(const WideString &path, Destination &destination) {
  DWORD attributes = GetFileAttributesW(W(path));
  bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY_NOT_SUPPORTED);
    return false;
  }
  DWORD folder = GetFileAttributesW(W(FolderOf(path)));
  if (folder == INVALID_FILE_ATTRIBUTES) return false;
  if (!(folder & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  destination.target = path;
  destination.exists = exists;
  return true;
}

bool AdoptAttributes(const WideString &, const Destination &) { return true; }

bool SyncFile(const WideString &path) {
  HANDLE file = CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool synced = FlushFileBuffers(file) != 0;
  DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(synced ? ERROR_SUCCESS : error);
  return synced;
}

// MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
bool MoveFileReplace(const WideString &from, const WideString &to, CleanupRecord *record) {
  if (MoveWithFlags(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
  if (GetLastError() != ERROR_NOT_SAME_DEVICE) return false;
  return MoveAcrossVolumes(from, to, CopySlot(record));
}

// The console control handler runs on a thread of its own, where the heap
// may be used; only the names are converted on the stack.
bool RemoveNamedFile(const char *path) {
  wchar_t wide[kRecordedPathBytes];
  return WideName(path, wide) && DeleteFileW(wide);
}

bool RemoveNamedFolderOfFiles(const char *path) {
  wchar_t wide[kRecordedPathBytes];
  return WideName(path, wide) && RemovePrivateDir(Wide(wide) + u"\\");
}

// The runtime's descriptors, so that failures come as errno values.
int OpenForWriting(const WideString &path, int *fd) {
  return _wsopen_s(fd, W(path), _O_WRONLY | _O_BINARY | _O_CREAT | _O_TRUNC | _O_NOINHERIT, _SH_DENYNO,
                   _S_IREAD | _S_IWRITE);
}

int WriteAt(int fd, uint64_t offset, const void *data, size_t n) {
  if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return errno;
  const char *bytes = static_cast<const char *>(data);
  while (n > 0) {
    unsigned part = unsigned(std::min<size_t>(n, size_t(1) << 30));
    int done = _write(fd, bytes, part);
    if (done < 0) return errno;
    if (done == 0) return ENOSPC;
    bytes += done;
    n -= size_t(done);
  }
  return 0;
}

int CloseWritten(int fd) { return _close(fd) == 0 ? 0 : errno; }

unsigned UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  unsigned n = 0;
  for (; process != 0; process &= process - 1) n++;
  return n > 0 ? n : 1;
}

// Windows has no asynchronous signals to keep from a thread.
bool StartWorker(std::thread *worker, void (*run)(void *), void *arg) {
  try {
    *worker = std::thread(run, arg);
    return true;
  } catch (...) {  // std::system_error, or std::bad_alloc for its state
    return false;
  }
}

bool ReadFromFile(FILE *file, void *data, size_t n, size_t *got) {
  SetLastError(ERROR_SUCCESS);
  *got = std::fread(data, 1, n, file);
  if (!std::ferror(file)) return true;
  FailFromErrno();
  return false;
}

bool SeekFile(FILE *file, uint64_t offset) {
  SetLastError(ERROR_SUCCESS);
  if (offset > uint64_t(INT64_MAX) || _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) != 0) {
    FailFromErrno();
    return false;
  }
  return true;
}

FILE *OpenForReading(const char *utf8Path, uint64_t *size) {
  SetLastError(ERROR_SUCCESS);
  WideString wide;
  if (!utf::DecodeStrict(utf8Path, std::strlen(utf8Path), &wide)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return nullptr;
  }
  FILE *file = _wfopen(W(wide), L"rb");
  if (!file) {
    FailFromErrno();
    return nullptr;
  }
  struct _stat64 st;
  if (size) *size = _fstat64(_fileno(file), &st) == 0 ? uint64_t(st.st_size) : 0;
  return file;
}

// The C runtime's 64-bit seek: fseek's offset is a 32-bit long there.
bool ReadAt(FILE *file, uint64_t offset, void *out, size_t n) {
  if (offset > uint64_t(INT64_MAX) || _fseeki64(file, int64_t(offset), SEEK_SET) != 0) {
    FailFromErrno();
    return false;
  }
  if (std::fread(out, 1, n, file) == n) return true;
  if (std::ferror(file)) FailFromErrno();
  else SetLastError(ERROR_HANDLE_EOF);
  return false;
}

bool FileSize(FILE *file, uint64_t *size) {
  struct _stat64 st;
  if (_fstat64(_fileno(file), &st) != 0) return FailFromErrno();
  *size = uint64_t(st.st_size);
  return true;
}

void *GlobalAllocFixed(size_t bytes) { return ::GlobalAlloc(GMEM_FIXED, bytes); }

void GlobalFree(void *block) { ::GlobalFree(block); }

}  // namespace platform
