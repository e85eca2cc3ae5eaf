// The pictures src/pictures/ decodes (GIF, BMP, WebP, PNM, ...) into bitmap
// records, by the rules of the PNG loader: 1-bit gray as black and white,
// other gray and RGB as they are, 16-bit samples by their high byte, palettes
// as indexed, and alpha (a palette's too) laid over white.
#include <cstring>
#include <new>
#include <string>

#include "host/image_file.h"
#include "pictures/decode_support.h"

namespace {

unsigned char OverWhite(unsigned value, unsigned alpha) {
  return static_cast<unsigned char>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

uint32_t PixelTypeOf(const DecodedFacts &f) {
  switch (f.layout) {
    case SampleLayout::kGray: return f.bitDepth == 1 ? kPixelBW : kPixelGray;
    case SampleLayout::kGrayAlpha: return kPixelGray;
    case SampleLayout::kPalette: return kPixelIndexed;
    default: return kPixelRGB;
  }
}

// Sample i of a row, as 8 bits: the high byte of 16, 1, 2 and 4 bits
// widened (a palette's index as it is).
unsigned Sample(const unsigned char *row, size_t i, int bits, bool index) {
  if (bits == 16) return row[2 * i];
  unsigned v = GetSample(row, i, bits);
  return index || bits == 8 ? v : v * 255 / ((1u << bits) - 1);
}

void CopyRow(const DecodedPicture &p, uint32_t y, BitmapData *b) {
  const DecodedFacts &f = p.facts;
  const unsigned char *in = p.samples.data() + size_t(y) * p.stride;
  unsigned char *out = b->pixels + size_t(y) * b->stride;
  std::memset(out, 0, b->stride);
  if (b->pixelType == kPixelBW) {  // PNG's 1-bit order is the record's
    std::memcpy(out, in, p.stride);
    return;
  }
  int channels = ChannelCount(f.layout);
  bool alpha = f.layout == SampleLayout::kGrayAlpha || f.layout == SampleLayout::kRgba;
  int colours = alpha ? channels - 1 : channels;
  bool index = f.layout == SampleLayout::kPalette;
  for (uint32_t x = 0; x < f.width; x++) {
    size_t at = size_t(x) * channels;
    unsigned a = alpha ? Sample(in, at + colours, f.bitDepth, false) : 255;
    for (int c = 0; c < colours; c++) {
      unsigned v = Sample(in, at + c, f.bitDepth, index);
      out[size_t(x) * colours + c] = index ? (unsigned char)v : OverWhite(v, a);
    }
  }
}

// The record of a decoded picture; null when memory is short.
BitmapData *RecordOf(const DecodedPicture &p, char *message, size_t size) {
  const DecodedFacts &f = p.facts;
  uint32_t type = PixelTypeOf(f);
  if (!PictureFits(f.width, f.height, type, message, size)) return NULL;
  BitmapData *b = NewBitmapRecord(f.width, f.height, type);
  if (b == NULL) {
    std::snprintf(message, size, "out of memory");
    return NULL;
  }
  for (uint32_t y = 0; y < f.height; y++) CopyRow(p, y, b);
  if (type == kPixelIndexed) {
    size_t entries = p.palette.size() / 3;
    b->palette.count = uint32_t(entries);
    for (size_t i = 0; i < entries && i < kPaletteCapacity; i++) {
      unsigned a = i < p.paletteAlpha.size() ? p.paletteAlpha[i] : 255;
      for (int c = 0; c < 3; c++) b->palette.entries[i].bytes[c] = OverWhite(p.palette[3 * i + c], a);
    }
  }
  uint32_t dpi = PictureDpi(f).x;
  b->resolution = dpi ? dpi : kDefaultResolution;
  return b;
}

}  // namespace

BitmapData *DecodePicture(FILE *file, const PictureDecoder &decoder, char *message, size_t size) {
  if (!decoder.decode) {
    std::snprintf(message, size, "%s pictures are not supported by this build",
                  SourceKindName(decoder.kind));
    return NULL;
  }
  try {
    std::fseek(file, 0, SEEK_END);
    long end = std::ftell(file);
    std::rewind(file);
    DecodedFacts facts;
    std::string reason;
    if (end < 0 || !decoder.readFacts(file, uint64_t(end), &facts, &reason)) {
      std::snprintf(message, size, "%s", end < 0 ? "can't read the file" : reason.c_str());
      return NULL;
    }
    if (facts.layout == SampleLayout::kCmyk) {
      std::snprintf(message, size, "a %s picture of CMYK samples, which a bitmap cannot hold",
                    SourceKindName(facts.kind));
      return NULL;
    }
    // The record's own limits first, from the header alone.
    if (!PictureFits(facts.width, facts.height, PixelTypeOf(facts), message, size)) return NULL;
    DecodeLimits limits;
    limits.maxBytes = kMaxPixelBytes;
    DecodedPicture picture;
    std::rewind(file);
    if (!decoder.decode(file, uint64_t(end), limits, &picture, &reason)) {
      std::snprintf(message, size, "%s", reason.c_str());
      return NULL;
    }
    return RecordOf(picture, message, size);
  } catch (const std::bad_alloc &) {
    std::snprintf(message, size, "out of memory");
    return NULL;
  }
}
