// The one UTF-8 / UTF-16 codec of the project, the same on every platform,
// and the one way a name is shown in a message.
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
// UTF-16 to UTF-8 with a lone surrogate kept as the three bytes its value
// would take (ED A0..BF 80..BF), which no strict decode takes: text the
// system gives ill-formed (a command line, an environment variable) stays
// so, and is refused where text must be UTF-8, never taken for another.
std::string EncodeKeepingLoneSurrogates(const WideString &text);

// A name as text that can be shown: its bytes when they are UTF-8, else
// with every ill-formed sequence replaced by U+FFFD.
std::string Printable(const std::string &bytes);

}  // namespace utf

// A name as a message shows it, in single quotes: its UTF-8 as it is, but
// control characters as \n, \r, \t or \xHH, characters that would turn
// or split the line (C1 controls, bidirectional marks, line separators) as
// \uHHHH, and bytes that are not UTF-8 as \xHH, so that a name can neither
// break the one line of a message nor drive a terminal. A name too long for
// a line keeps its start and its end, cut in the middle by "...".
std::string ShownName(const std::string &bytes);

#endif
