// One decoder of src/pictures/ on a whole file, in memory: the target is
// built once per format (TOXPS_FUZZ_DECODER names its table entry). The
// header's facts and the decode agree; a JPEG XL file rebuilds a JPEG only
// where its facts said it would; a decode gives `height` rows of the
// stride a PNG row of its layout takes, palette indices inside the palette
// and an alpha table no longer than it; a refusal gives one line and keeps
// nothing. A picture decoded is then read as LoadBitmap reads it: a record
// of the decode's size and a known pixel type, palette indices inside its
// palette, every bit past a row's pixels clear.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "host/image_file.h"
#include "pictures/decode_support.h"

extern const PictureDecoder TOXPS_FUZZ_DECODER;

// dav1d, under libheif, keeps 40 bytes of a hostile AVIF file it refuses
// (fuzz_avif's first finding, after some 5000 runs): the library's, not
// the decoder's.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
  return "leak:libdav1d.so\n";
}

namespace {

void CheckReason(const std::string &reason) {
  Require(!reason.empty() && reason.size() < 200 && reason.find('\n') == std::string::npos);
}

// LoadBitmap's record of the same file.
void CheckRecord(const PictureDecoder &decoder, const DecodedFacts &f, const uint8_t *data,
                 size_t size) {
  uint32_t expected = f.layout == SampleLayout::kPalette ? kPixelIndexed
                      : f.layout == SampleLayout::kRgb || f.layout == SampleLayout::kRgba ? kPixelRGB
                      : f.bitDepth == 1 && f.layout == SampleLayout::kGray ? kPixelBW : kPixelGray;
  FILE *file = OpenBytes(data, size);
  char message[kImageMessageSize] = "";
  BitmapData *b = DecodePicture(file, decoder, message, sizeof message);
  std::fclose(file);
  if (!b) {  // CMYK, which a record cannot hold, or a picture past a record's own limits
    char room[kImageMessageSize];
    bool fits = PictureFits(f.width, f.height, expected, room, sizeof room);
    Require((f.layout == SampleLayout::kCmyk || !fits) && std::strchr(message, '\n') == nullptr);
    return;
  }
  Require(b->width == f.width && b->height == f.height && b->resolution > 0);
  Require(b->stride == RowStride(b->width, b->pixelType));
  Require(b->pixelType == expected);
  uint64_t pixelBits = uint64_t(b->width) * BitsPerPixel(b->pixelType);
  for (uint32_t y = 0; y < b->height; y++) {
    const unsigned char *row = b->pixels + size_t(y) * b->stride;
    if (b->pixelType == kPixelIndexed)
      for (uint32_t x = 0; x < b->width; x++) Require(row[x] < b->palette.count);
    for (uint64_t bit = pixelBits; bit < uint64_t(b->stride) * 8; bit++)
      Require((row[bit / 8] >> (7 - bit % 8) & 1) == 0);
  }
  ReleaseBitmapData(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const PictureDecoder &decoder = TOXPS_FUZZ_DECODER;
  decoder.recognise(data, size < kSniffBytes ? size : kSniffBytes);
  // Limits far below the real ones keep each run short; the checks are the same.
  DecodeLimits limits;
  limits.maxPixels = uint64_t(1) << 22;
  limits.maxBytes = uint64_t(1) << 25;

  FILE *file = OpenBytes(data, size);
  DecodedFacts facts;
  std::string factsReason;
  bool factsOk = decoder.readFacts(file, size, &facts, &factsReason);
  std::fclose(file);
  if (!factsOk) CheckReason(factsReason);

  if (decoder.rebuildJpeg) {  // JPEG XL: the JPEG it was made from, or one line
    file = OpenBytes(data, size);
    std::string jpeg, why;
    bool rebuilt = decoder.rebuildJpeg(file, size, limits, &jpeg, &why);
    std::fclose(file);
    if (rebuilt) {
      Require(factsOk && facts.rebuildsJpeg && jpeg.size() <= limits.maxBytes);
    } else {
      CheckReason(why);
    }
  }

  file = OpenBytes(data, size);
  DecodedPicture picture;
  std::string reason;
  bool ok = decoder.decode(file, size, limits, &picture, &reason);
  std::fclose(file);
  if (!ok) {
    CheckReason(reason);
    Require(picture.samples.empty() && picture.palette.empty() && picture.icc.empty());
    return 0;
  }
  const DecodedFacts &f = picture.facts;
  Require(factsOk && FactsAgree(facts, f) && f.kind == decoder.kind);
  Require(f.width > 0 && f.height > 0 && uint64_t(f.width) * f.height <= limits.maxPixels);
  Require(f.orientation >= 1 && f.orientation <= 8 && f.frames >= 1);
  bool small = f.layout == SampleLayout::kGray || f.layout == SampleLayout::kPalette;
  Require(f.bitDepth == 8 || (small ? (f.bitDepth == 1 || f.bitDepth == 2 || f.bitDepth == 4)
                                    : f.bitDepth == 16) ||
          (f.bitDepth == 16 && f.layout != SampleLayout::kPalette));
  Require(picture.stride == RowBytes(f.width, f.layout, f.bitDepth));
  Require(picture.samples.size() == picture.stride * f.height);
  if (f.layout == SampleLayout::kPalette) {
    size_t entries = picture.palette.size() / 3;
    Require(picture.palette.size() % 3 == 0 && entries >= 1 && entries <= (1u << f.bitDepth));
    Require(picture.paletteAlpha.size() <= entries);
    const int bits = f.bitDepth;
    for (uint32_t y = 0; y < f.height; y++) {
      const unsigned char *row = picture.samples.data() + size_t(y) * picture.stride;
      for (uint32_t x = 0; x < f.width; x++) {
        Require(GetSample(row, x, bits) < entries);
      }
    }
  } else {
    Require(picture.palette.empty() && picture.paletteAlpha.empty());
  }
  CheckRecord(decoder, f, data, size);
  return 0;
}
