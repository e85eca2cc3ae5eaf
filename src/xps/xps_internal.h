// Internals of the XPS writer: fixed parts, names, page layout.
#ifndef TOXPS_XPS_INTERNAL_H
#define TOXPS_XPS_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/platform.h"

// ---- fixed parts (fixed_parts.cpp)

struct FixedPart {
  const char *name;  // entry name in the archive
  const char *text;  // ASCII content, not zero-terminated for the archive
  size_t length;
};

// T1 to T7 in archive order.
const int kFixedPartCount = 7;
extern const FixedPart kFixedParts[kFixedPartCount];

// ---- file names (names.cpp)

// Strict UTF-8 decoding; an ill-formed input gives the empty string.
WideString Utf8ToWide(const std::string &text);

// Raised when a code-page conversion fails or runs out of memory; carries an
// HRESULT-style code.
class ConversionError : public std::exception {
 public:
  explicit ConversionError(uint32_t code) : code_(code) {}
  uint32_t code() const { return code_; }
  const char *what() const noexcept override { return "code-page conversion failed"; }

 private:
  uint32_t code_;
};

const uint32_t kOutOfMemory = 0x8007000E;

// Conversion objects: the result lives as long as the object.
class WideToNarrow {
 public:
  explicit WideToNarrow(const char16_t *text);
  ~WideToNarrow();
  WideToNarrow(const WideToNarrow &) = delete;
  WideToNarrow &operator=(const WideToNarrow &) = delete;
  const char *c_str() const { return heap_ ? heap_ : local_; }

 private:
  char local_[128];
  char *heap_ = nullptr;
};

class NarrowToWide {
 public:
  explicit NarrowToWide(const char *text);
  ~NarrowToWide();
  NarrowToWide(const NarrowToWide &) = delete;
  NarrowToWide &operator=(const NarrowToWide &) = delete;
  const char16_t *c_str() const { return heap_ ? heap_ : local_; }

 private:
  char16_t local_[128];
  char16_t *heap_ = nullptr;
};

// The name the archive library and the header reader open a source by: the UTF-8
// name itself when it is well-formed, else the empty name (which opens nothing).
std::string FileName(const std::string &utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string WideToUtf8(const WideString &text);

// ---- page layout (layout.cpp)

const int32_t kPageWidth = 793;
const int32_t kPageHeight = 1122;

struct PageBox {
  int32_t left, top, width, height;
};

// Fits a W x H picture into the page inside the margin.
PageBox FitPicture(int32_t width, int32_t height);

// The page's markup for page `page` showing a W x H image at xdpi x ydpi.
std::string PageText(int page, int32_t width, int32_t height, int32_t xdpi, int32_t ydpi);
// The relationships part of page `page`.
std::string PageRelsText(int page);
// The fixed document listing pages 1..count.
std::string DocumentText(int count);

// Writes v with at most four decimals and no trailing zeros, whatever the
// C locale; gives the length written (out holds at least 32 bytes).
size_t FormatDecimal(double v, char *out);

#endif
