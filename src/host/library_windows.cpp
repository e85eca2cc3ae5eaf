#include "host/library.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

std::string HostFolder() {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, self, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return std::string();
  std::string path(self, n);
  return path.substr(0, path.find_last_of("\\/") + 1);
}

void *OpenLibrary(const char *path) { return reinterpret_cast<void *>(LoadLibraryA(path)); }

void *FindSymbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string LibraryError() {
  char text[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                     FORMAT_MESSAGE_MAX_WIDTH_MASK,
                 NULL, GetLastError(), 0, text, sizeof text, NULL);
  return text;
}

// main's narrow arguments are in the ANSI code page, which cannot name every
// file; the wide command line can. They live as long as the process.
char **Utf8Arguments(int argc, char **argv) {
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide || count != argc) return argv;
  static std::vector<std::string> texts;
  texts.assign(size_t(count), std::string());
  static std::vector<char *> pointers;
  pointers.assign(size_t(count) + 1, nullptr);
  for (int i = 0; i < count; i++) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    texts[i].assign(size_t(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &texts[i][0], n, nullptr, nullptr);
    pointers[i] = &texts[i][0];
  }
  LocalFree(wide);
  return pointers.data();
}
