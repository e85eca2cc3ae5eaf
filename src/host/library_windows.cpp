/*
 * Locates the program and loads libraries through the ANSI Win32 calls.
 */
#include "host/library.h"

#include <windows.h>

std::string HostFolder() {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, self, MAX_PATH);
  // A result of MAX_PATH means the path was cut short, so no folder is given.
  if (n == 0 || n == MAX_PATH) return std::string();
  std::string path(self, n);
  return path.substr(0, path.find_last_of("\\/") + 1);
}

void *OpenLibrary(const char *path) { return reinterpret_cast<void *>(LoadLibraryA(path)); }

void *FindSymbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// Call right after the failure: another Win32 call may replace the code.
std::string LibraryError() {
  char text[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                     FORMAT_MESSAGE_MAX_WIDTH_MASK,
                 NULL, GetLastError(), 0, text, sizeof text, NULL);
  return text;
}
