// UTF-8 <-> UTF-16 by the tables of the Unicode Standard.
#include "platform/utf.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace utf {

namespace {

const uint32_t kReplacement = 0xFFFD;

// The range the second byte of a sequence must lie in, which excludes the
// overlong forms, the surrogates and everything above U+10FFFF; a lead byte
// that starts no sequence gives an empty range.
void SecondByteRange(unsigned char lead, unsigned char &low, unsigned char &high) {
  low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  else if (lead == 0xED) high = 0x9F;
  else if (lead == 0xF0) low = 0x90;
  else if (lead == 0xF4) high = 0x8F;
  else if (lead < 0xC2 || lead > 0xF4) low = 0xFF, high = 0;
}

int SequenceLength(unsigned char lead) { return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// One code point from s[i..n), advancing i. An ill-formed sequence gives
// false and leaves i after its maximal subpart.
bool Next(const unsigned char *s, size_t n, size_t &i, uint32_t &cp) {
  unsigned char lead = s[i++], low, high;
  if (lead < 0x80) return cp = lead, true;
  SecondByteRange(lead, low, high);
  int length = SequenceLength(lead);
  cp = lead & (0x7F >> length);
  for (int k = 1; k < length; k++, low = 0x80, high = 0xBF) {
    if (i >= n || s[i] < low || s[i] > high) return false;
    cp = cp << 6 | (s[i++] & 0x3F);
  }
  return true;
}

void PutUtf16(WideString &out, uint32_t cp) {
  if (cp < 0x10000) return out.push_back(char16_t(cp));
  out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
  out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
}

template <typename Sink> void PutUtf8(Sink &out, uint32_t cp) {
  static const unsigned char kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
  if (cp < 0x80) return out.push_back(char(cp));
  int tail = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;  // continuation bytes
  out.push_back(char(kLead[tail] | cp >> (6 * tail)));
  for (int shift = 6 * (tail - 1); shift >= 0; shift -= 6) out.push_back(char(0x80 | (cp >> shift & 0x3F)));
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

const unsigned char *Bytes(const char *s) { return reinterpret_cast<const unsigned char *>(s); }

}  // namespace

bool DecodeStrict(const char *text, size_t length, WideString *out) {
  out->clear();
  out->reserve(length);
  uint32_t cp;
  for (size_t i = 0; i < length;) {
    if (!Next(Bytes(text), length, i, cp)) {
      out->clear();
      return false;
    }
    PutUtf16(*out, cp);
  }
  return true;
}

bool IsWellFormed(const std::string &text) {
  uint32_t cp;
  for (size_t i = 0; i < text.size();)
    if (!Next(Bytes(text.data()), text.size(), i, cp)) return false;
  return true;
}

WideString DecodeSubstituting(const std::string &text) {
  WideString out;
  uint32_t cp;
  for (size_t i = 0; i < text.size();)
    PutUtf16(out, Next(Bytes(text.data()), text.size(), i, cp) ? cp : kReplacement);
  return out;
}

template <typename Sink> void EncodeTo(const WideString &text, Sink &out, bool keepLone) {
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1]))
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if ((IsHigh(text[i]) || IsLow(text[i])) && !keepLone)
      c = kReplacement;
    PutUtf8(out, c);
  }
}

std::string Encode(const WideString &text) {
  std::string out;
  EncodeTo(text, out, false);
  return out;
}

std::string EncodeKeepingLoneSurrogates(const WideString &text) {
  std::string out;
  EncodeTo(text, out, true);
  return out;
}

std::string Printable(const std::string &bytes) {
  return IsWellFormed(bytes) ? bytes : Encode(DecodeSubstituting(bytes));
}

namespace {

// Each half of a name cut for a message: enough for any path a person
// types, where a runaway line of a list would give megabytes.
const size_t kShownHalf = 256;

// What moves the cursor or the text's direction, or ends a line for some
// readers, though it is well-formed: shown by its number.
bool Unsafe(uint32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void AppendEscape(std::string &out, const char *format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

// Appends the shown form of the character or ill-formed sequence at
// bytes[i], advancing i past it.
void AppendShown(std::string &out, const std::string &bytes, size_t &i) {
  size_t start = i;
  uint32_t cp;
  if (!Next(Bytes(bytes.data()), bytes.size(), i, cp)) {
    for (size_t k = start; k < i; k++) AppendEscape(out, "\\x%02X", static_cast<unsigned char>(bytes[k]));
  } else if (!Unsafe(cp)) {
    out.append(bytes, start, i - start);
  } else if (cp == '\n' || cp == '\r' || cp == '\t') {
    out += cp == '\n' ? "\\n" : cp == '\r' ? "\\r" : "\\t";
  } else {
    AppendEscape(out, cp < 0x80 ? "\\x%02X" : "\\u%04X", cp);
  }
}

// The shown form of bytes[from, to), and where each character's begins.
std::string ShownRange(const std::string &bytes, size_t from, size_t to, std::vector<size_t> *starts) {
  std::string out;
  for (size_t i = from; i < to;) {
    if (starts) starts->push_back(out.size());
    AppendShown(out, bytes, i);
  }
  return out;
}

// The shown form's first `limit` bytes at most, whole characters only;
// `end` is where in `bytes` they stop.
std::string ShownHead(const std::string &bytes, size_t limit, size_t &end) {
  std::string out, piece;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t next = i;
    piece.clear();
    AppendShown(piece, bytes, next);
    if (out.size() + piece.size() > limit) break;
    out += piece;
    i = next;
  }
  end = i;
  return out;
}

// The tail is read from a character's start near the end: continuation
// bytes are skipped to find one, as a sequence is at most four bytes long.
std::string ShownCut(const std::string &bytes) {
  size_t headEnd = 0;
  std::string head = ShownHead(bytes, kShownHalf, headEnd);
  size_t from = bytes.size() > kShownHalf ? bytes.size() - kShownHalf : 0;
  for (int k = 0; k < 3 && from < bytes.size() && (static_cast<unsigned char>(bytes[from]) & 0xC0) == 0x80; k++)
    from++;
  from = from > headEnd ? from : headEnd;
  std::vector<size_t> starts;
  std::string tail = ShownRange(bytes, from, bytes.size(), &starts);
  size_t cut = tail.size();
  for (size_t k = starts.size(); k-- > 0 && tail.size() - starts[k] <= kShownHalf;) cut = starts[k];
  return head + "..." + tail.substr(cut);
}

}  // namespace

}  // namespace utf

std::string ShownName(const std::string &bytes) {
  // Most names are shown whole, in the one pass that finds they fit.
  size_t end = 0;
  std::string whole = utf::ShownHead(bytes, 2 * utf::kShownHalf + 3, end);
  return "'" + (end == bytes.size() ? whole : utf::ShownCut(bytes)) + "'";
}
