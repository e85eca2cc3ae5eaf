#include "platform/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/utf.h"

namespace platform {

// Falls back to argv when the wide command line splits otherwise, so that
// argc and the array always agree.
char **Utf8Arguments(int argc, char **argv) {
  int count = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide || count != argc) {
    if (wide) LocalFree(wide);
    return argv;
  }
  static std::vector<std::string> texts;
  static std::vector<char *> pointers;
  texts.assign(size_t(count), std::string());
  pointers.assign(size_t(count) + 1, nullptr);
  for (int i = 0; i < count; i++) {
    texts[i] = utf::EncodeKeepingLoneSurrogates(WideString(reinterpret_cast<const char16_t *>(wide[i])));
    pointers[i] = &texts[i][0];
  }
  LocalFree(wide);
  return pointers.data();
}

}  // namespace platform
