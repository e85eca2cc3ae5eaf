// The name conversions and the shown form of a name on arbitrary bytes, read
// once as UTF-8 and once as UTF-16 units. A reference codec written for this
// target decides what is well formed; the product's code must agree with it:
//   - the strict decode accepts exactly the well-formed texts, and decodes
//     them;
//   - a well-formed text goes to UTF-16 and back unchanged;
//   - the substituting decode and the encoder never refuse and always give
//     well-formed output, a lone surrogate or an ill-formed sequence
//     becoming U+FFFD;
//   - a name as a message shows it is quoted, well-formed UTF-8 without a
//     control character, bounded in length, and, when not cut, gives the
//     name back when its escapes are read.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform/utf.h"

namespace {

// Decodes one scalar value at s[i] by the Unicode definition of well formed;
// 0 when the bytes there are not a well-formed sequence.
size_t ReferenceDecode(const std::string &s, size_t i, uint32_t *cp) {
  static const uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  unsigned char lead = static_cast<unsigned char>(s[i]);
  size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
  if (length == 0 || s.size() - i < length) return 0;
  uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; k++) {
    unsigned char next = static_cast<unsigned char>(s[i + k]);
    if (next >> 6 != 2) return 0;
    value = value << 6 | (next & 0x3F);
  }
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return length;
}

// UTF-16 of a well-formed text; false when it is not well formed.
bool ReferenceUtf16(const std::string &s, WideString *out) {
  out->clear();
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = ReferenceDecode(s, i, &cp);
    if (n == 0) return false;
    if (cp >= 0x10000) {
      out->push_back(char16_t(0xD800 | (cp - 0x10000) >> 10));
      out->push_back(char16_t(0xDC00 | (cp & 0x3FF)));
    } else {
      out->push_back(char16_t(cp));
    }
    i += n;
  }
  return true;
}

// The text with every unpaired surrogate replaced by U+FFFD.
WideString Repaired(const WideString &w) {
  WideString out;
  for (size_t i = 0; i < w.size(); i++) {
    char16_t u = w[i];
    bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
    if (high && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      out.push_back(u);
      out.push_back(w[++i]);
    } else {
      out.push_back(high || low ? char16_t(0xFFFD) : u);
    }
  }
  return out;
}

void CheckUtf8(const std::string &bytes) {
  WideString expected;
  bool wellFormed = ReferenceUtf16(bytes, &expected);
  WideString strict;
  Require(utf::DecodeStrict(bytes, &strict) == wellFormed);
  Require(strict == (wellFormed ? expected : WideString()));
  WideString got = utf::DecodeSubstituting(bytes);
  Require(Repaired(got) == got);  // no unpaired surrogate comes out
  if (wellFormed) Require(got == expected);
  else Require(got.find(u'\uFFFD') != WideString::npos);
  std::string back = utf::Encode(got);
  WideString again;
  Require(ReferenceUtf16(back, &again) && again == got);
  Require(utf::Printable(bytes) == back);
}

void CheckUtf16(const uint8_t *data, size_t size) {
  WideString units;
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(char16_t(data[i] | data[i + 1] << 8));
  std::string narrow = utf::Encode(units);
  WideString decoded;
  Require(ReferenceUtf16(narrow, &decoded));
  Require(decoded == Repaired(units));
}

int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The bytes a shown name stands for: its escapes read back.
std::string Unescaped(const std::string &shown) {
  std::string out;
  for (size_t i = 0; i < shown.size(); i++) {
    if (shown[i] != '\\' || i + 1 >= shown.size()) {
      out += shown[i];
      continue;
    }
    char kind = shown[++i];
    if (kind == 'n' || kind == 'r' || kind == 't') {
      out += kind == 'n' ? '\n' : kind == 'r' ? '\r' : '\t';
    } else if (kind == 'x') {
      out += char(HexValue(shown[i + 1]) << 4 | HexValue(shown[i + 2]));
      i += 2;
    } else if (kind == 'u') {
      uint32_t cp = 0;
      for (int k = 1; k <= 4; k++) cp = cp << 4 | uint32_t(HexValue(shown[i + k]));
      out += utf::Encode(WideString(1, char16_t(cp)));
      i += 4;
    } else {
      out += '\\';
      out += kind;
    }
  }
  return out;
}

void CheckShown(const std::string &bytes) {
  std::string shown = ShownName(bytes);
  Require(shown.size() >= 2 && shown.front() == '\'' && shown.back() == '\'');
  Require(utf::IsWellFormed(shown));
  for (unsigned char c : shown) Require(c >= 0x20 && c != 0x7F);
  Require(shown.size() <= 2 + 2 * 256 + 3);
  std::string inner = shown.substr(1, shown.size() - 2);
  // Without a backslash of its own the name reads back exactly; a cut one
  // is no longer the name.
  if (bytes.find('\\') == std::string::npos && inner.find("...") == std::string::npos)
    Require(Unescaped(inner) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CheckUtf8(std::string(reinterpret_cast<const char *>(data), size));
  CheckUtf16(data, size);
  CheckShown(std::string(reinterpret_cast<const char *>(data), size));
  return 0;
}
