#include "host/library.h"

#include <string>
#include <vector>

#include <windows.h>

#include "platform/utf.h"

namespace {

// What LibraryError() tells: as dlerror does, the name asked for and the
// system's reason, kept from the failed call.
std::string failed_name;
DWORD failed_code = ERROR_SUCCESS;

const wchar_t *W(const WideString &s) { return reinterpret_cast<const wchar_t *>(s.c_str()); }

}  // namespace

// The wide call, with room for any length the system has: a folder of
// another script than the ANSI code page's, or a path past MAX_PATH, is
// still this program's.
std::string HostFolder() {
  std::vector<wchar_t> self(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(NULL, self.data(), DWORD(self.size()));
    if (n == 0) return std::string();
    if (n < self.size()) {
      std::string path = utf::Encode(WideString(reinterpret_cast<const char16_t *>(self.data()), n));
      return path.substr(0, path.find_last_of("\\/") + 1);
    }
    if (self.size() >= 32768) return std::string();  // the longest name Windows has
    self.resize(self.size() * 2);
  }
}

// The name is UTF-8, as every name in the project; a relative name with a
// folder in it is taken from the current folder, as dlopen takes it (the
// system would search its DLL path for it), and a bare name is searched
// for as the system searches.
void *OpenLibrary(const char *path) {
  failed_name = path;
  WideString wide;
  if (!utf::DecodeStrict(failed_name, &wide)) {
    failed_code = ERROR_NO_UNICODE_TRANSLATION;
    return NULL;
  }
  for (char16_t &c : wide)
    if (c == u'/') c = u'\\';
  if (wide.find(u'\\') != WideString::npos) {
    DWORD length = GetFullPathNameW(W(wide), 0, NULL, NULL);
    std::vector<wchar_t> full(length + 1);
    DWORD got = length ? GetFullPathNameW(W(wide), length + 1, full.data(), NULL) : 0;
    if (got > 0 && got <= length) wide.assign(reinterpret_cast<const char16_t *>(full.data()), got);
  }
  HMODULE library = LoadLibraryW(W(wide));
  failed_code = library ? ERROR_SUCCESS : GetLastError();
  return reinterpret_cast<void *>(library);
}

void *FindSymbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string LibraryError() {
  wchar_t *text = NULL;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                NULL, failed_code, 0, reinterpret_cast<wchar_t *>(&text), 0, NULL);
  std::string reason =
      length ? utf::Encode(WideString(reinterpret_cast<const char16_t *>(text), length)) : std::string();
  LocalFree(text);
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\r' || reason.back() == '\n'))
    reason.pop_back();
  if (reason.empty()) reason = "error " + std::to_string(failed_code);
  return failed_name + ": " + reason;
}
