// File names: UTF-8 from the caller, UTF-16 for the file system. A name that
// is not well-formed UTF-8 names no file at all, never a near one.
#include "platform/utf.h"
#include "xps/xps_internal.h"

WideString Utf8ToWide(const std::string &text) {
  WideString wide;
  utf::DecodeStrict(text, &wide);
  return wide;
}

std::string FileName(const std::string &utf8) {
  return utf::IsWellFormed(utf8) ? utf8 : std::string();
}

std::string ShownName(const std::string &name) {
  std::string shown;
  for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return "'" + shown + "'";
}

std::string PageSubject(size_t page, const std::string &source) {
  return "page " + std::to_string(page) + ": " + ShownName(source);
}
