#include "cli/picture_list.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/utf.h"

namespace {

bool ReadAll(FILE *file, std::string *text) {
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
  return !std::ferror(file);
}

const char kByteOrderMark[] = "\xEF\xBB\xBF";

// A zero byte cannot be in a file name: most likely the list came from
// `find -print0`, which this format is not. An editor's byte-order mark
// before the first name and the CR of CR LF line ends are no part of a name.
bool SplitLines(const std::string &text, SourceList *pictures, size_t *badLine) {
  size_t line = 0;
  size_t first = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  for (size_t start = first; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line++;
    std::string name = text.substr(start, end - start);
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (name.find('\0') != std::string::npos) return *badLine = line, false;
    if (!name.empty()) pictures->push_back(std::move(name));
    start = end + 1;
  }
  return true;
}

}  // namespace

ListResult ReadPictureList(const std::string &name, FILE *input, SourceList *pictures,
                           std::string *why) {
  const bool standardInput = name == "-";
  const std::string shown = standardInput ? "the list on standard input" : "the list " + ShownName(name);
  // Any file that reads, not only a regular one: a list may come through a
  // pipe, as from the shell's <(...).
  FILE *file = standardInput ? input : platform::OpenAnyForReading(name);
  if (!file)
    return *why = "can't open " + shown + ": " + platform::ErrorText(platform::LastError()),
           ListResult::kUnreadable;
  std::string text;
  errno = 0;
  bool read = ReadAll(file, &text);
  int readError = errno;
  if (!standardInput) std::fclose(file);
  if (!read)
    return *why = "can't read " + shown + ": " + std::strerror(readError ? readError : EIO),
           ListResult::kUnreadable;
  pictures->clear();
  size_t badLine = 0;
  if (!SplitLines(text, pictures, &badLine))
    return *why = shown + " holds a zero byte on line " + std::to_string(badLine) +
                  " (one name per line, not -print0 output)", ListResult::kBad;
  if (pictures->empty()) return *why = shown + " names no pictures", ListResult::kBad;
  return ListResult::kRead;
}
