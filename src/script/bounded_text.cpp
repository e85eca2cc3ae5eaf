// Bounded copy and append of zero-terminated strings (strlcpy, strlcat).
#include <cstring>

#include "script/script.h"

// Returns the full source length whatever was copied, so a result of size or more means the text
// was cut.
size_t CopyBounded(char *destination, const char *source, size_t size) {
  size_t length = std::strlen(source);
  if (size == 0) return length;
  size_t n = length < size - 1 ? length : size - 1;
  std::memcpy(destination, source, n);
  destination[n] = '\0';
  return length;
}

size_t AppendBounded(char *buffer, const char *source, size_t size) {
  const void *end = std::memchr(buffer, '\0', size);
  size_t used = end ? size_t(static_cast<const char *>(end) - buffer) : size;
  // No terminator within size bytes leaves nowhere to append: nothing is written, and the result
  // still counts as a cut.
  if (used == size) return size + std::strlen(source);
  return used + CopyBounded(buffer + used, source, size - used);
}
