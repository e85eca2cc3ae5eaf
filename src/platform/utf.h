// The one UTF-8 / UTF-16 codec of the project, the same on every platform.
#ifndef TOXPS_PLATFORM_UTF_H
#define TOXPS_PLATFORM_UTF_H

#include <cstddef>
#include <string>

typedef std::u16string WideString;

namespace utf {

// Strict decode: exactly the well-formed UTF-8 of the Unicode Standard (no
// overlong forms, surrogates or values above U+10FFFF). False on the first
// ill-formed sequence; `out` is then left empty.
bool DecodeStrict(const char *text, size_t length, WideString *out);
inline bool DecodeStrict(const std::string &text, WideString *out) {
  return DecodeStrict(text.data(), text.size(), out);
}
bool IsWellFormed(const std::string &text);

// Substituting decode: each ill-formed sequence becomes one U+FFFD and
// consumes its maximal subpart (the longest prefix that could still have
// begun a well-formed sequence, else one byte), as the Unicode Standard
// recommends. For showing a name that may not be UTF-8.
WideString DecodeSubstituting(const std::string &text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Encode(const WideString &text);

// The same into `out` (terminated), without heap memory, for paths on
// clean-up paths; false when it does not fit.
bool EncodeBounded(const WideString &text, char *out, size_t capacity);

// A name as text that can be shown: its bytes when they are UTF-8, else
// with every ill-formed sequence replaced by U+FFFD.
std::string Printable(const std::string &bytes);

}  // namespace utf

#endif
