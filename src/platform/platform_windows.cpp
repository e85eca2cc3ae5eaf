// The platform layer on Windows: the system's own calls. Names come in as
// UTF-8 and become the system's UTF-16 here, and only here.
#include "platform/platform.h"
#include "platform/work.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>  // _S_IREAD, _S_IWRITE

#include <windows.h>

#include "platform/interrupt.h"
#include "platform/utf.h"

#ifndef ERROR_DIRECTORY_NOT_SUPPORTED  // "An operation is not supported on a directory."
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide names are UTF-16");

namespace {

// A code of this program's own (bit 29: no system code has it) for what
// Windows has no word for: a device or pipe where a file was expected.
const DWORD kNotRegularFileCode = 0x20000001;
const int kUniqueTries = 100;

const wchar_t *W(const WideString &s) { return reinterpret_cast<const wchar_t *>(s.c_str()); }
WideString Wide(const wchar_t *s) { return WideString(reinterpret_cast<const char16_t *>(s)); }

bool StartsWith(const WideString &s, const char16_t *start) {
  return s.compare(0, std::char_traits<char16_t>::length(start), start) == 0;
}

// The name the system's calls are given for `path`, for the length of the
// call. They take MAX_PATH characters (a folder made MAX_PATH - 12) unless
// the name is in the \\?\ form, which also turns off their clean-up of it
// (separators, "." and "..", trailing dots and blanks): a longer name is
// given as GetFullPathNameW's result in that form, which is that clean-up,
// so that it still names the same file. A device's name (\\.\, also the
// full name of "aux" anywhere) is left as it is, for the device check.
class SystemName {
 public:
  explicit SystemName(const WideString &path) : path_(path) {
    if (StartsWith(path, u"\\\\?\\") || StartsWith(path, u"\\\\.\\")) return;
    DWORD length = GetFullPathNameW(W(path), 0, nullptr, nullptr);  // with the terminator
    if (length <= MAX_PATH - 12) return;
    std::vector<wchar_t> buffer(length + 1);
    DWORD got = GetFullPathNameW(W(path), length + 1, buffer.data(), nullptr);
    if (got == 0 || got > length) return;
    WideString full = Wide(buffer.data());
    if (StartsWith(full, u"\\\\.\\") || StartsWith(full, u"\\\\?\\")) return;
    long_ = StartsWith(full, u"\\\\") ? u"\\\\?\\UNC\\" + full.substr(2) : u"\\\\?\\" + full;
  }
  operator const wchar_t *() const { return W(long_.empty() ? path_ : long_); }

 private:
  const WideString &path_;  // the caller's, alive for the call
  WideString long_;
};

SystemName Sys(const WideString &path) { return SystemName(path); }

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

// The system's name for `path`: exact or none, since a name that is not
// UTF-8 would come out as another name (with U+FFFD in it) and lead the call
// somewhere else; a zero byte would cut it short.
bool ToWide(const std::string &path, WideString &wide) {
  if (path.find('\0') != std::string::npos) return Fail(ERROR_INVALID_NAME);
  return utf::DecodeStrict(path, &wide) || Fail(ERROR_NO_UNICODE_TRANSLATION);
}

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

// The layer reports exhausted memory like any other failure: its callers
// clean up in destructors, and the plug-in's must not throw into Lua.
template <typename Body> bool Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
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

// A name such as "aux", "com1.jpg" or "CON.jpg" is a device wherever it is
// (a serial port, whose open waits for ever): the system's own full name for
// it then begins with \\.\ although the name did not.
bool NamesDevice(const WideString &path) {
  const WideString device = u"\\\\.\\";
  if (path.compare(0, device.size(), device) == 0) return false;  // asked for as one: the open decides
  DWORD length = GetFullPathNameW(W(path), 0, nullptr, nullptr);
  if (length == 0) return false;
  std::vector<wchar_t> full(length + 1);
  DWORD got = GetFullPathNameW(W(path), length + 1, full.data(), nullptr);
  return got > 0 && got <= length && Wide(full.data()).compare(0, device.size(), device) == 0;
}

// A file of the disk or a folder, opened for reading, else nothing: a
// device's or pipe's name is refused before it is opened.
HANDLE OpenDiskEntry(const WideString &path, DWORD access, BY_HANDLE_FILE_INFORMATION *info) {
  if (NamesDevice(path)) return SetLastError(kNotRegularFileCode), INVALID_HANDLE_VALUE;
  HANDLE file = CreateFileW(Sys(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  DWORD error = kNotRegularFileCode;
  if (GetFileType(file) == FILE_TYPE_DISK) {
    if (GetFileInformationByHandle(file, info)) return file;
    error = GetLastError();
  }
  CloseHandle(file);
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// A plain file of the disk, by what its handle says.
bool IsPlainFile(const BY_HANDLE_FILE_INFORMATION &info) {
  return !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

void Identify(const BY_HANDLE_FILE_INFORMATION &info, platform::FileIdentity *identity) {
  identity->volume = info.dwVolumeSerialNumber;
  identity->file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  identity->regular = IsPlainFile(info);
}

// Deletes `path`, taking its read-only attribute away first when that is
// what keeps it.
bool DeleteAnyFile(const WideString &path) {
  if (DeleteFileW(Sys(path))) return true;
  DWORD error = GetLastError();
  DWORD attributes = GetFileAttributesW(Sys(path));
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_READONLY))
    return Fail(error);
  if (SetFileAttributesW(Sys(path), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) && DeleteFileW(Sys(path)))
    return true;
  return Fail(error);
}

// ERROR_SUCCESS, or the first failure; goes on past a file it cannot delete.
DWORD RemoveFilesIn(const WideString &dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Sys(dir + u"*"), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = ERROR_SUCCESS;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;  // ".", ".."
    if (!DeleteAnyFile(dir + Wide(found.cFileName)) && !error) error = GetLastError();
  } while (FindNextFileW(search, &found));
  if (!error && GetLastError() != ERROR_NO_MORE_FILES) error = GetLastError();
  FindClose(search);
  return error;
}

// A read-only file is replaced only with its attribute taken away for the
// move; the new file brings its own (AdoptAttributes). Should the move fail
// after all, the old file gets the attribute back.
bool MoveWithFlags(const WideString &from, const WideString &to, DWORD flags) {
  flags |= MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(Sys(from), Sys(to), flags)) return true;
  DWORD error = GetLastError();
  DWORD attributes = GetFileAttributesW(Sys(to));
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_READONLY) || !(flags & MOVEFILE_REPLACE_EXISTING))
    return Fail(error);
  if (!SetFileAttributesW(Sys(to), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) return Fail(error);
  if (MoveFileExW(Sys(from), Sys(to), flags)) return true;
  error = GetLastError();
  SetFileAttributesW(Sys(to), attributes);
  return Fail(error);
}

// A name of `prefix`, a unique part and ".tmp" in `folder`, made as an empty
// file (or, for a folder, as that) only if nothing had it: another process
// may take a name first, hence the tries. The names are made here, of any
// length: a folder too long for one fails its calls, as any such name does.
template <typename Make>
bool MakeUnique(const WideString &folder, const char *prefix, WideString &made, Make make) {
  static std::atomic<unsigned> counter{0};
  WideString start = folder;
  if (!start.empty() && !IsSeparator(start.back())) start += u'\\';
  for (const char *p = prefix; p && *p; p++) start += char16_t(static_cast<unsigned char>(*p));
  unsigned seed = unsigned(GetTickCount()) * 2654435761u ^ unsigned(GetCurrentProcessId()) << 12;
  for (int attempt = 0; attempt < kUniqueTries; attempt++) {
    unsigned unique = seed + counter.fetch_add(1) * 40503u;
    WideString name = start;
    for (int shift = 28; shift >= 0; shift -= 4) name += u"0123456789ABCDEF"[unique >> shift & 0xF];
    name += u".tmp";
    if (make(name)) {
      made.swap(name);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool ReserveWide(const WideString &folder, const char *prefix, WideString &name) {
  return MakeUnique(folder, prefix, name, [](const WideString &candidate) {
    HANDLE file = CreateFileW(Sys(candidate), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  });
}

// Another volume: copy beside `to` first, so that the last step is a rename
// on one volume again and `to` is never seen half written.
bool MoveAcrossVolumes(const WideString &from, const WideString &to, platform::RecordedPath *slot) {
  WideString staged;
  if (!ReserveWide(FolderOf(to), "XPS", staged)) return false;
  std::string recorded = utf::Encode(staged);
  platform::Hold(slot, recorded.c_str());
  bool moved = MoveWithFlags(from, staged, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) &&
               MoveWithFlags(staged, to, MOVEFILE_REPLACE_EXISTING);
  DWORD error = GetLastError();
  if (!moved) DeleteAnyFile(staged);
  platform::Release(slot, recorded.c_str());
  SetLastError(moved ? ERROR_SUCCESS : error);
  return moved;
}

// A recorded UTF-8 name as the wide name the system takes, without the heap.
bool WideName(const char *path, wchar_t (&wide)[platform::kRecordedPathBytes]) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide,
                             int(platform::kRecordedPathBytes)) > 0;
}

// An environment variable's value, of any length; empty when unset.
WideString Environment(const wchar_t *name) {
  DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
  if (length == 0) return WideString();
  std::vector<wchar_t> value(length + 1);
  DWORD got = GetEnvironmentVariableW(name, value.data(), length + 1);
  return got > 0 && got <= length ? Wide(value.data()) : WideString();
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
    case kNotRegularFileCode: return ErrorKind::kNotRegularFile;
    case ERROR_NO_UNICODE_TRANSLATION: return ErrorKind::kNotUtf8;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return ErrorKind::kNoSpace;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return ErrorKind::kNoMemory;
    case ERROR_FILENAME_EXCED_RANGE: case ERROR_BUFFER_OVERFLOW: case ERROR_INSUFFICIENT_BUFFER:
      return ErrorKind::kTooLong;
    case ERROR_INVALID_NAME: case ERROR_INVALID_PARAMETER: return ErrorKind::kInvalid;
    default: return ErrorKind::kOther;
  }
}

bool FailIsDirectory() { return Fail(ERROR_DIRECTORY_NOT_SUPPORTED); }

}  // namespace

Error LastError() {
  DWORD code = GetLastError();
  return Error{KindOf(code), uint32_t(code)};
}

std::string ErrorText(const Error &error) {
  if (const char *own = OwnWording(error.kind)) return own;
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

// GetTempPathW's own buffer takes MAX_PATH units: a longer TMP fails it,
// and the folder is then taken from the variables it reads, in its order, as
// their full name, which the calls take in any length (SystemName). A lone
// surrogate in the name stays ill-formed: the folder is then refused as not
// UTF-8, never taken for another.
bool TempFolder(std::string &folder) {
  return Guarded([&] {
    DWORD length = GetTempPathW(0, nullptr);
    std::vector<wchar_t> buffer(length + 1);
    DWORD got = length ? GetTempPathW(length + 1, buffer.data()) : 0;
    if (got > 0 && got <= length) {
      folder = utf::EncodeKeepingLoneSurrogates(Wide(buffer.data()));
      return true;
    }
    DWORD error = got > length ? DWORD(ERROR_INSUFFICIENT_BUFFER) : GetLastError();
    WideString named = Environment(L"TMP");
    if (named.empty()) named = Environment(L"TEMP");
    if (named.empty()) named = Environment(L"USERPROFILE");
    if (named.empty()) return Fail(error);
    length = GetFullPathNameW(W(named), 0, nullptr, nullptr);
    std::vector<wchar_t> full(length + 1);
    got = length ? GetFullPathNameW(W(named), length + 1, full.data(), nullptr) : 0;
    if (got == 0 || got > length) {
      folder = utf::EncodeKeepingLoneSurrogates(named);
      return Fail(error);
    }
    named = Wide(full.data());
    if (!IsSeparator(named.back())) named += u'\\';
    folder = utf::EncodeKeepingLoneSurrogates(named);
    return true;
  });
}

// The temporary folder is the user's own, and a new directory inherits its
// access list.
bool MakePrivateDir(const std::string &folder, const char *prefix, std::string &dir, CleanupRecord *record) {
  return Guarded([&] {
    WideString wide, made;
    if (!ToWide(folder, wide)) return false;
    if (!MakeUnique(wide, prefix, made,
                    [](const WideString &name) { return CreateDirectoryW(Sys(name), nullptr) != 0; }))
      return false;
    std::string name = utf::Encode(made);
    Hold(FolderSlot(record), name.c_str());
    dir = name + "\\";
    return true;
  });
}

bool RemovePrivateDir(const std::string &dir, CleanupRecord *record) {
  return Guarded([&] {
    WideString wide;
    if (!ToWide(dir, wide)) return false;
    DWORD error = RemoveFilesIn(wide);
    WideString name = WithoutSeparator(wide);
    if (!RemoveDirectoryW(Sys(name)) && !error) error = GetLastError();
    Release(FolderSlot(record), utf::Encode(name).c_str());
    SetLastError(error);
    return error == ERROR_SUCCESS;
  });
}

// A console event's handler runs on a thread of its own, which nothing holds
// off: the name is recorded at once.
bool ReserveTempName(const std::string &folder, const char *prefix, std::string &name,
                     CleanupRecord *record) {
  return Guarded([&] {
    WideString wide, made;
    if (!ToWide(folder, wide) || !ReserveWide(wide, prefix, made)) return false;
    name = utf::Encode(made);
    if (record) Hold(CopySlot(record), name.c_str());
    return true;
  });
}

bool RemoveFile(const std::string &path) {
  return Guarded([&] {
    WideString wide;
    return ToWide(path, wide) && DeleteFileW(Sys(wide)) != 0;
  });
}

// A link (reparse point) is replaced like a file, as Windows' own moves do;
// an ACL is the folder's to give, so nothing is copied from the old file but
// its attributes.
bool ResolveDestination(const std::string &path, Destination &destination) {
  return Guarded([&] {
    WideString wide;
    if (!ToWide(path, wide)) return false;
    if (NamesDevice(wide)) return Fail(kNotRegularFileCode);
    DWORD attributes = GetFileAttributesW(Sys(wide));
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FailIsDirectory();
    DWORD folder = GetFileAttributesW(Sys(FolderOf(wide)));
    if (folder == INVALID_FILE_ATTRIBUTES) return false;
    if (!(folder & FILE_ATTRIBUTE_DIRECTORY)) return Fail(ERROR_DIRECTORY);
    destination.target = path;
    destination.exists = exists;
    destination.mode = exists ? uint32_t(attributes) : 0;
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE file = exists ? OpenDiskEntry(wide, 0, &info) : INVALID_HANDLE_VALUE;
    if (file != INVALID_HANDLE_VALUE) {  // else no source is found to be it
      CloseHandle(file);
      Identify(info, &destination.identity);
    }
    return true;
  });
}

// The attributes a user sets on a file of their own; the others are the
// system's to give.
bool AdoptAttributes(const std::string &file, const Destination &destination) {
  if (!destination.exists) return true;
  return Guarded([&] {
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD attributes = destination.mode & kept;
    WideString wide;
    return ToWide(file, wide) &&
           SetFileAttributesW(Sys(wide), attributes ? attributes : FILE_ATTRIBUTE_NORMAL) != 0;
  });
}

// Windows has no file without a name: the writer uses its private folder.
bool AdoptAttributesOf(int, const Destination &) { return Fail(ERROR_NOT_SUPPORTED); }
int OpenUnnamed(const std::string &, int *fd) {
  *fd = -1;
  return ENOSYS;
}
bool LinkUnnamedReplace(int, const std::string &, bool, CleanupRecord *) {
  return Fail(ERROR_NOT_SUPPORTED);
}

// MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
bool MoveFileReplace(const std::string &from, const std::string &to, CleanupRecord *record) {
  return Guarded([&] {
    WideString source, target;
    if (!ToWide(from, source) || !ToWide(to, target)) return false;
    if (MoveWithFlags(source, target, MOVEFILE_REPLACE_EXISTING)) return true;
    if (GetLastError() != ERROR_NOT_SAME_DEVICE) return false;
    return MoveAcrossVolumes(source, target, CopySlot(record));
  });
}

// The console control handler runs on a thread of its own, where the heap
// may be used; only the names are converted on the stack.
bool RemoveNamedFile(const char *path) {
  wchar_t wide[kRecordedPathBytes];
  return WideName(path, wide) && DeleteAnyFile(Wide(wide));
}

bool RemoveNamedFolderOfFiles(const char *path) {
  try {
    return RemovePrivateDir(std::string(path) + "\\");
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// The runtime's descriptors, so that failures come as errno values.
int OpenForWriting(const std::string &path, int *fd) {
  try {
    WideString wide;
    if (!ToWide(path, wide)) return EINVAL;
    return _wsopen_s(fd, Sys(wide), _O_WRONLY | _O_BINARY | _O_CREAT | _O_TRUNC | _O_NOINHERIT, _SH_DENYNO,
                     _S_IREAD | _S_IWRITE);
  } catch (const std::bad_alloc &) {
    return ENOMEM;
  }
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

void ReserveWritten(int, uint64_t) {}

int SyncWritten(int fd) { return _commit(fd) == 0 ? 0 : errno; }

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

bool ReadBlock(FILE *file, void *data, size_t n, size_t *got, bool *ended) {
  if (!ReadFromFile(file, data, n, got)) return false;
  *ended = std::feof(file) != 0;
  return true;
}

// The C runtime's 64-bit seek: fseek's offset is a 32-bit long there.
bool SeekFile(FILE *file, uint64_t offset) {
  SetLastError(ERROR_SUCCESS);
  if (offset > uint64_t(INT64_MAX) || _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) != 0) {
    FailFromErrno();
    return false;
  }
  return true;
}

bool ReadAt(FILE *file, uint64_t offset, void *out, size_t n) {
  if (!SeekFile(file, offset)) return false;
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

// Opened by the system's call, so that the kind of file is known before a
// byte is read, then handed to the runtime for stdio.
FILE *OpenForReading(const std::string &path, uint64_t *size, FileIdentity *identity) {
  FILE *file = nullptr;
  Guarded([&] {
    WideString wide;
    BY_HANDLE_FILE_INFORMATION info;
    if (!ToWide(path, wide)) return false;
    HANDLE handle = OpenDiskEntry(wide, GENERIC_READ, &info);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (!IsPlainFile(info)) {
      CloseHandle(handle);
      return FailIsDirectory();
    }
    int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
      CloseHandle(handle);
      return Fail(ERROR_TOO_MANY_OPEN_FILES);
    }
    SetLastError(ERROR_SUCCESS);
    file = _fdopen(fd, "rb");
    if (!file) {
      _close(fd);
      return FailFromErrno();
    }
    if (size) *size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    if (identity) Identify(info, identity);
    return true;
  });
  return file;
}

FILE *OpenForReading(const char *path, uint64_t *size, FileIdentity *identity) {
  FILE *file = nullptr;
  Guarded([&] { return (file = OpenForReading(std::string(path), size, identity)) != nullptr; });
  return file;
}

// The system's handle itself: no runtime descriptor or stream over it.
ReadHandle OpenForReadingAt(const std::string &path, uint64_t *size, FileIdentity *identity) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Guarded([&] {
    WideString wide;
    BY_HANDLE_FILE_INFORMATION info;
    if (!ToWide(path, wide)) return false;
    handle = OpenDiskEntry(wide, GENERIC_READ, &info);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (!IsPlainFile(info)) {
      CloseHandle(handle);
      handle = INVALID_HANDLE_VALUE;
      return FailIsDirectory();
    }
    if (size) *size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    if (identity) Identify(info, identity);
    return true;
  });
  return handle == INVALID_HANDLE_VALUE ? kNoFile : ReadHandle(handle);
}

FILE *StreamOf(ReadHandle file) {
  int fd = _open_osfhandle(file, _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(HANDLE(file));
    Fail(ERROR_TOO_MANY_OPEN_FILES);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  FILE *stream = _fdopen(fd, "rb");
  if (!stream) {
    FailFromErrno();
    DWORD saved = GetLastError();
    _close(fd);
    SetLastError(saved);
  }
  return stream;
}

// A synchronous handle reads at the offset an OVERLAPPED gives; at or past
// the end it fails with ERROR_HANDLE_EOF, which is no error here.
bool ReadSomeAt(ReadHandle file, uint64_t offset, void *out, size_t n, size_t *got) {
  OVERLAPPED at = {};
  at.Offset = DWORD(offset);
  at.OffsetHigh = DWORD(offset >> 32);
  DWORD asked = DWORD(std::min<size_t>(n, 1u << 30)), read = 0;
  if (!ReadFile(HANDLE(file), out, asked, &read, &at) && GetLastError() != ERROR_HANDLE_EOF) return false;
  *got = read;
  return true;
}

void CloseReading(ReadHandle file) {
  if (file != kNoFile) CloseHandle(HANDLE(file));
}

// A pipe named as one (\\.\pipe\...) opens; a device's plain name would
// wait on the device, as for a picture.
FILE *OpenAnyForReading(const std::string &path) {
  FILE *file = nullptr;
  Guarded([&] {
    WideString wide;
    if (!ToWide(path, wide)) return false;
    if (NamesDevice(wide)) return Fail(kNotRegularFileCode);
    SetLastError(ERROR_SUCCESS);
    file = _wfopen(Sys(wide), L"rb");
    return file != nullptr || FailFromErrno();
  });
  return file;
}

// The volume's serial number and the file's index, as the system tells them
// for an open file. A folder opens too; a device is never opened.
bool IdentifyFile(const std::string &path, FileIdentity *identity) {
  return Guarded([&] {
    WideString wide;
    BY_HANDLE_FILE_INFORMATION info;
    if (!ToWide(path, wide)) return false;
    HANDLE file = OpenDiskEntry(wide, 0, &info);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    Identify(info, identity);
    return true;
  });
}

void *GlobalAllocFixed(size_t bytes) { return ::GlobalAlloc(GMEM_FIXED, bytes); }

void GlobalFree(void *block) { ::GlobalFree(block); }

}  // namespace platform
