// The PNG writer; see png_encode.h. zlib deflates the rows as they are
// filtered, so that the only copy of the picture beside its samples is the
// PNG itself.
#include "pictures/png_encode.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <zlib.h>

#include "pictures/decode_support.h"

namespace {

// Measured against Pillow's writer (which img2pdf uses for these pictures)
// on photos and scans: libpng's choice of filter per row (the one whose
// bytes sum least, taken as signed) and zlib's strategy for filtered data,
// its default for unfiltered palettes and packed samples, at zlib's default
// level and largest memory level, as Pillow writes. Paeth on every row gave
// 4 % more on scans; the default strategy on filtered rows 4 % more on photos.
const int kLevel = 6;
const int kMemoryLevel = 9;
const size_t kOutStep = size_t(64) << 10;
// Beyond this MuPDF's 32-bit arithmetic wraps (its pHYs rule): no usable
// resolution is anywhere near.
const uint32_t kMostDpi = 400000;

void Put32(std::string *out, uint32_t v) {
  out->push_back(char(v >> 24));
  out->push_back(char(v >> 16 & 0xFF));
  out->push_back(char(v >> 8 & 0xFF));
  out->push_back(char(v & 0xFF));
}

// A chunk: its length, type and data, then the CRC of type and data.
void Chunk(std::string *out, const char *type, const unsigned char *data, size_t n) {
  Put32(out, uint32_t(n));
  size_t start = out->size();
  out->append(type, 4);
  if (n > 0) out->append(reinterpret_cast<const char *>(data), n);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(out->data() + start), uInt(n + 4));
  Put32(out, uint32_t(crc));
}

void Chunk(std::string *out, const char *type, const std::string &data) {
  Chunk(out, type, reinterpret_cast<const unsigned char *>(data.data()), data.size());
}

unsigned ColourType(SampleLayout layout) {
  switch (layout) {
    case SampleLayout::kGray: return 0;
    case SampleLayout::kRgb: return 2;
    case SampleLayout::kPalette: return 3;
    case SampleLayout::kGrayAlpha: return 4;
    case SampleLayout::kRgba: return 6;
    case SampleLayout::kCmyk: break;
  }
  return 255;
}

bool DepthAllowed(SampleLayout layout, int depth) {
  bool small = depth == 1 || depth == 2 || depth == 4;
  if (layout == SampleLayout::kPalette) return small || depth == 8;
  if (layout == SampleLayout::kGray) return small || depth == 8 || depth == 16;
  return depth == 8 || depth == 16;
}

// A zlib stream whose output is appended to the PNG as IDAT chunks.
struct Idat {
  z_stream z;
  std::string *out;
  unsigned char buffer[kOutStep];

  void Flush(size_t n) {
    if (n > 0) Chunk(out, "IDAT", buffer, n);
    z.next_out = buffer;
    z.avail_out = uInt(sizeof buffer);
  }
  // Deflates `n` bytes; with `finish`, ends the stream.
  void Add(const unsigned char *data, size_t n, bool finish) {
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = uInt(n);
    for (;;) {
      int r = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
      if (z.avail_out == 0) Flush(sizeof buffer);
      if (finish ? r == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0) break;
    }
    if (finish) Flush(sizeof buffer - z.avail_out);
  }
};

unsigned char Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return (unsigned char)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Row `row` filtered with `type` into out[1..]; gives the sum of the bytes
// taken as signed, libpng's measure of how well a filter did.
uint64_t Filter(int type, const unsigned char *row, const unsigned char *prior, size_t n, size_t bpp,
                unsigned char *out) {
  out[0] = (unsigned char)type;
  uint64_t sum = 0;
  for (size_t i = 0; i < n; i++) {
    int a = i >= bpp ? row[i - bpp] : 0, b = prior ? prior[i] : 0;
    int c = i >= bpp && prior ? prior[i - bpp] : 0;
    int predicted = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : Paeth(a, b, c);
    unsigned char v = (unsigned char)(row[i] - predicted);
    out[i + 1] = v;
    sum += v < 128 ? v : 256 - v;
  }
  return sum;
}

bool WriteRows(const DecodedPicture &p, std::string *out) {
  const DecodedFacts &f = p.facts;
  size_t rowBytes = size_t(RowBytes(f.width, f.layout, f.bitDepth));
  size_t bpp = (unsigned(ChannelCount(f.layout)) * size_t(f.bitDepth) + 7) / 8;
  // No filter for palettes and packed samples, whose neighbours'
  // differences mean nothing; else for each row the filter whose bytes sum
  // least.
  bool adaptive = f.layout != SampleLayout::kPalette && f.bitDepth >= 8;
  std::unique_ptr<Idat> idat(new Idat);
  std::memset(&idat->z, 0, sizeof idat->z);
  if (deflateInit2(&idat->z, kLevel, Z_DEFLATED, 15, kMemoryLevel,
                   adaptive ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  idat->out = out;
  idat->Flush(0);
  std::unique_ptr<unsigned char[]> best(new unsigned char[rowBytes + 1]), trial(new unsigned char[rowBytes + 1]);
  try {
    for (uint32_t y = 0; y < f.height; y++) {
      const unsigned char *row = p.samples.data() + size_t(y) * p.stride;
      const unsigned char *prior = y > 0 ? row - p.stride : nullptr;
      uint64_t least = Filter(0, row, prior, rowBytes, bpp, best.get());
      for (int type = 1; adaptive && type <= 4; type++) {
        uint64_t sum = Filter(type, row, prior, rowBytes, bpp, trial.get());
        if (sum < least) least = sum, best.swap(trial);
      }
      idat->Add(best.get(), rowBytes + 1, y + 1 == f.height);
    }
  } catch (...) {
    deflateEnd(&idat->z);
    throw;
  }
  deflateEnd(&idat->z);
  return true;
}

// The profile, deflated, under the name every writer gives it.
std::string Iccp(const std::string &icc) {
  std::string body("ICC profile");
  body.append(2, '\0');  // the name's end, and compression method 0
  uLongf n = compressBound(uLong(icc.size()));
  std::unique_ptr<Bytef[]> z(new Bytef[n]);
  if (compress2(z.get(), &n, reinterpret_cast<const Bytef *>(icc.data()), uLong(icc.size()), 9) != Z_OK)
    throw std::bad_alloc();
  body.append(reinterpret_cast<const char *>(z.get()), n);
  return body;
}

}  // namespace

uint32_t PerMetre(uint32_t dpi) {
  return dpi > 0 && dpi <= kMostDpi ? uint32_t((uint64_t(dpi) * 10000 + 127) / 254) : 0;
}

std::string PhysChunk(uint32_t x, uint32_t y) {
  std::string phys, chunk;
  Put32(&phys, x);
  Put32(&phys, y);
  phys.push_back(1);  // metres
  Chunk(&chunk, "pHYs", phys);
  return chunk;
}

void PngPixelsPerMetre(const DecodedFacts &f, uint32_t *x, uint32_t *y) {
  *x = f.xPerMetre ? f.xPerMetre : PerMetre(f.xdpi);
  *y = f.yPerMetre ? f.yPerMetre : PerMetre(f.ydpi);
  if (*x == 0 || *y == 0) *x = *y = 0;
}

bool EncodePng(const DecodedPicture &p, std::string *out, std::string *reason) {
  const DecodedFacts &f = p.facts;
  uint64_t rowBytes = RowBytes(f.width, f.layout, f.bitDepth);
  if (f.layout == SampleLayout::kCmyk || !DepthAllowed(f.layout, f.bitDepth) || f.width == 0 ||
      f.height == 0 || f.width > 0x7FFFFFFF || f.height > 0x7FFFFFFF || p.stride < rowBytes ||
      p.samples.size() / p.stride < f.height) {
    *reason = "decoded samples that do not match the picture's header";
    return false;
  }
  size_t entries = p.palette.size() / 3;
  if (f.layout == SampleLayout::kPalette &&
      (entries == 0 || entries > 256 || p.palette.size() % 3 != 0 || p.paletteAlpha.size() > entries)) {
    *reason = "a decoded palette of no usable size";
    return false;
  }
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out->append(reinterpret_cast<const char *>(kSignature), sizeof kSignature);
  std::string ihdr;
  Put32(&ihdr, f.width);
  Put32(&ihdr, f.height);
  ihdr.push_back(char(f.bitDepth));
  ihdr.push_back(char(ColourType(f.layout)));
  ihdr.append(3, '\0');  // deflate, adaptive filtering, no interlace
  Chunk(out, "IHDR", ihdr);
  if (!p.icc.empty()) Chunk(out, "iCCP", Iccp(p.icc));
  uint32_t x, y;
  PngPixelsPerMetre(f, &x, &y);
  if (x > 0) out->append(PhysChunk(x, y));
  if (f.layout == SampleLayout::kPalette) {
    Chunk(out, "PLTE", p.palette.data(), entries * 3);
    size_t alpha = p.paletteAlpha.size();
    while (alpha > 0 && p.paletteAlpha[alpha - 1] == 255) alpha--;  // opaque entries need no place
    if (alpha > 0) Chunk(out, "tRNS", p.paletteAlpha.data(), alpha);
  }
  WriteRows(p, out);
  Chunk(out, "IEND", nullptr, 0);
  return true;
}
