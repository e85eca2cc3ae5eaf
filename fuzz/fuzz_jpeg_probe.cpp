// The JPEG header probe on arbitrary bytes, and the page it would lay out.
// Whatever the input, the probe either refuses it or reports a picture the
// writer can place: positive size, a known pixel type, positive resolutions.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "xps/xps_internal.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

FILE *OpenBytes(const uint8_t *data, size_t size) {
  if (size == 0) return std::fopen("/dev/null", "rb");  // fmemopen refuses an empty buffer
  return fmemopen(const_cast<uint8_t *>(data), size, "rb");
}

void CheckPage(int32_t width, int32_t height, int32_t xdpi, int32_t ydpi) {
  std::string page = PageText(1, width, height, xdpi, ydpi);
  Require(page.find("nan") == std::string::npos && page.find("inf") == std::string::npos);
  // An extent of 0 is a blank page to a reader.
  Require(page.find("Viewbox=\"0,0,0,") == std::string::npos &&
          page.find(",0\" TileMode") == std::string::npos);
  PageBox b = FitPicture(width, height);
  Require(b.left >= 0 && b.top >= 0 && b.width >= 1 && b.height >= 1);
  Require(b.left + b.width <= kPageWidth && b.top + b.height <= kPageHeight);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *file = OpenBytes(data, size);
  Require(file != nullptr);
  int32_t width = -1, height = -1, pixelType = -1, xdpi = -1, ydpi = -1;
  bool ok = ProbeJpegStream(file, &width, &height, &pixelType, &xdpi, &ydpi);
  std::fclose(file);
  if (!ok) {  // nothing is reported for a file that is refused
    Require(width == -1 && height == -1 && pixelType == -1 && xdpi == -1 && ydpi == -1);
    return 0;
  }
  Require(width > 0 && height > 0 && (pixelType == 3 || pixelType == 5));
  Require(xdpi > 0 && ydpi > 0);
  CheckPage(width, height, xdpi, ydpi);
  return 0;
}
