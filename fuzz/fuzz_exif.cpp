// The Exif reader on arbitrary APP1 bodies: it stays inside the segment
// (AddressSanitizer sees every read, the input is an exact-size heap copy)
// and reports no resolution it cannot stand behind.
#include <cstdint>
#include <cstring>

#include "xps/xps_internal.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int32_t xdpi = -1, ydpi = -1;
  bool exif = ReadExifResolution(data, size, &xdpi, &ydpi);
  Require(xdpi >= 0 && ydpi >= 0);
  if (!exif) Require(xdpi == 0 && ydpi == 0);
  if (size < 6 || std::memcmp(data, "Exif\0\0", 6) != 0) Require(!exif);
  return 0;
}
