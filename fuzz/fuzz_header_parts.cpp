// The header reader's parsers on arbitrary bytes, each given the whole input
// as its segment or file: they stay inside it (AddressSanitizer sees every
// read, the input is an exact-size heap copy) and report nothing they cannot
// stand behind.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "pictures/image_header.h"

namespace {

void CheckExif(const uint8_t *data, size_t size) {
  bool has = true;
  int32_t x = -1, y = -1;
  int orientation = -1;
  bool exif = ReadExifFacts(data, size, &has, &x, &y, &orientation);
  Require(x >= 0 && y >= 0 && orientation >= 1 && orientation <= 8);
  if (!has) Require(x == 0 && y == 0);
  if (!exif) Require(!has && orientation == 1);
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) Require(!exif);
}

void CheckPhotoshop(const uint8_t *data, size_t size) {
  int32_t x = -1, y = -1;
  bool found = ReadPhotoshopResolution(data, size, &x, &y);
  if (found) Require(x >= 0 && x <= 0xFFFF && y >= 0 && y <= 0xFFFF && size >= 42);
  else Require(x == -1 && y == -1);
}

void CheckPng(const uint8_t *data, size_t size) {
  ImageHeader h;
  h.width = -1;
  std::string reason;
  if (!ReadPngHeader(data, size, &h, &reason)) {
    Require(h.width == -1 && !reason.empty());
    return;
  }
  Require(h.format == ImageFormat::kPng && h.width > 0 && h.height > 0);
  Require(h.xdpi > 0 && h.xdpi == h.ydpi && h.orientation == 1);
  Require(h.colour != ColourModel::kCmyk);
  Require(!h.alpha || h.colour == ColourModel::kGray || h.colour == ColourModel::kRgb);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CheckExif(data, size);
  CheckPhotoshop(data, size);
  CheckPng(data, size);
  return 0;
}
