// LoadBitmap's JPEG, PNG and TIFF decoders on arbitrary bytes, each given every
// input. Whatever the input, a decoder either refuses it with one line, or
// gives a record the LBitmapData methods can read: a known pixel type, a
// pixel block of the padded size and within the size limit (so no input
// makes the fuzzer's memory run out), a positive resolution, a palette no
// larger than the record, and every bit past a row's pixels clear.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "host/image_file.h"

// AddressSanitizer fills new blocks with 0xBE, 4 KB of each by default: far
// enough into the pixel block for padding a decoder forgets to show.
extern "C" const char *__asan_default_options() { return "max_malloc_fill_size=1048576"; }

namespace {

bool KnownType(uint32_t pixelType) {
  return pixelType == kPixelRGB || pixelType == kPixelGray || pixelType == kPixelBW ||
         pixelType == kPixelIndexed;
}

// Reads every byte of the block, so that the sanitizer sees it all lies inside.
void CheckRows(const BitmapData &b) {
  uint64_t pixelBits = uint64_t(b.width) * BitsPerPixel(b.pixelType);
  unsigned sum = 0;
  for (uint32_t y = 0; y < b.height; y++) {
    const unsigned char *row = b.pixels + size_t(y) * b.stride;
    for (uint32_t i = 0; i < b.stride; i++) sum += row[i];
    for (uint64_t bit = pixelBits; bit < uint64_t(b.stride) * 8; bit++)
      Require((row[bit / 8] >> (7 - bit % 8) & 1) == 0);
  }
  volatile unsigned keep = sum;
  (void)keep;
}

void CheckRecord(const BitmapData &b) {
  Require(b.width > 0 && b.height > 0 && KnownType(b.pixelType));
  Require(b.width <= kMaxRowPixels && b.stride == RowStride(b.width, b.pixelType));
  Require(uint64_t(b.stride) * b.height <= kMaxPixelBytes);
  Require(b.pixels != nullptr && b.resolution > 0);
  Require(b.pixelType != kPixelIndexed || b.palette.count <= kPaletteCapacity);
  CheckRows(b);
}

void Run(BitmapData *(*decode)(FILE *, char *, size_t), const uint8_t *data, size_t size) {
  FILE *file = OpenBytes(data, size);
  Require(file != nullptr);
  char message[kImageMessageSize];
  std::memset(message, 0, sizeof message);
  BitmapData *record = decode(file, message, sizeof message);
  std::fclose(file);
  if (record == nullptr) {  // one line saying why
    size_t length = strnlen(message, sizeof message);
    Require(length > 0 && length < sizeof message && std::strchr(message, '\n') == nullptr);
    return;
  }
  CheckRecord(*record);
  ReleaseBitmapData(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Run(DecodeJpeg, data, size);
  Run(DecodePng, data, size);
  Run(DecodeTiff, data, size);
  return 0;
}
