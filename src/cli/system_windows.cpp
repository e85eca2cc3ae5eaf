#include "cli/system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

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

void WidenPipe(FILE *) {}  // an anonymous pipe's size is set by whoever made it

// The runtime's own buffer stays: its writes already pass large pieces
// straight to the handle.
bool WriteThrough(FILE *stream, const void *data, size_t n) {
  return std::fwrite(data, 1, n, stream) == n;
}
