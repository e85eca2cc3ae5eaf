// File names: UTF-8 from the script, UTF-16 for the file system, the narrow
// code page for the archive and JPEG libraries.
#include <cstdlib>
#include <cstring>

#include "xps/xps_internal.h"

namespace {

// Length of the well-formed sequence starting at s[i], or 0; its code point in *cp.
size_t DecodeUtf8(const unsigned char *s, size_t n, size_t i, uint32_t *cp) {
  unsigned char b = s[i];
  if (b < 0x80) { *cp = b; return 1; }
  size_t len; uint32_t lo = 0x80, hi = 0xBF, c;
  if (b >= 0xC2 && b <= 0xDF) { len = 2; c = b & 0x1F; }
  else if (b >= 0xE0 && b <= 0xEF) { len = 3; c = b & 0x0F;
    if (b == 0xE0) lo = 0xA0; else if (b == 0xED) hi = 0x9F; }
  else if (b >= 0xF0 && b <= 0xF4) { len = 4; c = b & 0x07;
    if (b == 0xF0) lo = 0x90; else if (b == 0xF4) hi = 0x8F; }
  else return 0;
  if (n - i < len) return 0;
  for (size_t k = 1; k < len; k++) {
    unsigned char t = s[i + k];
    if (t < lo || t > hi) return 0;
    lo = 0x80; hi = 0xBF;  // only the second byte has a narrowed range
    c = (c << 6) | (t & 0x3F);
  }
  *cp = c;
  return len;
}

void AppendUnit(WideString &out, uint32_t c) {
  if (c < 0x10000) { out.push_back(char16_t(c)); return; }
  c -= 0x10000;
  out.push_back(char16_t(0xD800 + (c >> 10)));
  out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
}

void AppendUtf8(std::string &out, uint32_t c) {
  if (c < 0x80) { out.push_back(char(c)); return; }
  if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
  }
  out.push_back(char(0x80 | (c & 0x3F)));
}

size_t WideLength(const char16_t *s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

// Heap buffer of `count` zeroed elements; throws ConversionError when short.
template <typename T> T *ZeroedBlock(size_t count) {
  T *p = static_cast<T *>(std::calloc(count, sizeof(T)));
  if (!p) throw ConversionError(kOutOfMemory);
  return p;
}

uint32_t FromWin32(uint32_t code) {  // HRESULT_FROM_WIN32
  return code == 0 ? 0 : (code & 0xFFFF) | 0x80070000u;
}

// One conversion with the retry on a short buffer; `convert` is the platform call.
template <typename From, typename To, typename Convert>
To *Convert2(const From *in, size_t n, To *local, size_t capacity, Convert convert) {
  To *heap = capacity > 128 ? ZeroedBlock<To>(capacity) : nullptr;
  To *out = heap ? heap : local;
  if (convert(in, int(n), out, int(capacity)) > 0) return heap;
  uint32_t error = platform::LastError();
  if (error == platform::kErrorInsufficientBuffer) {
    int needed = convert(in, int(n), nullptr, 0);
    std::free(heap);
    heap = nullptr;
    if (needed > 0) {
      heap = needed > 128 ? ZeroedBlock<To>(size_t(needed)) : nullptr;
      out = heap ? heap : local;
      if (convert(in, int(n), out, needed) > 0) return heap;
      std::free(heap);
    }
    error = platform::LastError();
  } else {
    std::free(heap);
  }
  throw ConversionError(FromWin32(error));
}

}  // namespace

WideString Utf8ToWide(const std::string &text) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text.data());
  WideString out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    size_t len = DecodeUtf8(s, text.size(), i, &cp);
    if (len == 0) return WideString();
    AppendUnit(out, cp);
    i += len;
  }
  return out;
}

WideToNarrow::WideToNarrow(const char16_t *text) {
  local_[0] = 0;
  size_t n = WideLength(text) + 1;
  heap_ = Convert2(text, n, local_, 4 * n, platform::WideToMultiByte);
}

WideToNarrow::~WideToNarrow() { std::free(heap_); }

NarrowToWide::NarrowToWide(const char *text) {
  local_[0] = 0;
  size_t n = std::strlen(text) + 1;
  heap_ = Convert2(text, n, local_, n, platform::MultiByteToWide);
}

NarrowToWide::~NarrowToWide() { std::free(heap_); }

std::string FileName(const std::string &utf8) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8.data());
  uint32_t cp;
  for (size_t i = 0, len; i < utf8.size(); i += len)
    if ((len = DecodeUtf8(s, utf8.size(), i, &cp)) == 0) return std::string();
  return utf8;
}

std::string WideToUtf8(const WideString &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    AppendUtf8(out, c);
  }
  return out;
}
