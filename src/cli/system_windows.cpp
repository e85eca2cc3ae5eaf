#include "cli/system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/utf.h"

namespace {

bool ToWide(const std::string &utf8, WideString *wide) {
  if (utf::DecodeStrict(utf8, wide)) return true;
  errno = EINVAL;  // no file has an ill-formed name
  return false;
}

const wchar_t *W(const WideString &s) { return reinterpret_cast<const wchar_t *>(s.c_str()); }

}  // namespace

// The runtime keeps descriptors 0 to 2 for the standard streams even when
// they have no handle, so no file can take one; there is no SIGPIPE either.
bool PrepareStandardStreams() {
  intptr_t handle = _get_osfhandle(_fileno(stdout));
  return handle != intptr_t(INVALID_HANDLE_VALUE) && handle != -2;
}

// A console, not any character device as _isatty has it: NUL is one too,
// and "-o - > NUL" must not be refused.
bool IsTerminal(FILE *stream) {
  DWORD mode;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool MakeBinary(FILE *stream) { return _setmode(_fileno(stream), _O_BINARY) != -1; }

// No path names a standard stream here (CONOUT$ is the console, not the
// stream, and a pipe has no name to give).
bool NamesStandardOutput(const std::string &) { return false; }

// The volume's serial number and the file's index, as the system tells them
// for an open file (stat's inode is always 0 here). A folder opens too.
bool IdentifyFile(const std::string &utf8Path, FileIdentity *identity) {
  WideString wide;
  if (!ToWide(utf8Path, &wide)) return false;
  HANDLE file = CreateFileW(W(wide), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(file, &info) != 0;
  if (known) {
    identity->volume = info.dwVolumeSerialNumber;
    identity->file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    identity->regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                        GetFileType(file) == FILE_TYPE_DISK;
  }
  CloseHandle(file);
  return known;
}

FILE *OpenAnyForReading(const std::string &utf8Path) {
  WideString wide;
  return ToWide(utf8Path, &wide) ? _wfopen(W(wide), L"rb") : nullptr;
}
