// Writes a TIFF file of bilevel CCITT G4 pages as an office scanner makes
// them, one page a seed: 2480 x 3508 pixels at 300 dpi (A4), lines of
// glyph-like marks and the specks of a scan, all drawn from the seed, so that
// each page compresses like a page of text.
//   bench_make_scan OUT.tif SEED [SEED...]
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "random.h"

namespace {

const uint32_t kWidth = 2480, kHeight = 3508, kMargin = 200;
const uint32_t kLine = 62, kGlyphRows = 7, kGlyphColumns = 5, kDot = 4;

// The page as one byte a pixel, 1 for black.
std::vector<unsigned char> Page(uint64_t seed) {
  std::vector<unsigned char> p(size_t(kWidth) * kHeight, 0);
  Random r{seed * 0x9E3779B97F4A7C15ULL + 1};
  uint32_t glyph = kGlyphColumns * kDot + kDot;
  for (uint32_t top = kMargin; top + kLine < kHeight - kMargin; top += kLine) {
    uint32_t end = kWidth - kMargin - (r.Next() % 4 == 0 ? r.Next() % 900 : 0);
    for (uint32_t left = kMargin; left + glyph < end;) {
      if (r.Next() % 6 == 0) {  // a space between words
        left += glyph;
        continue;
      }
      uint32_t bits = r.Next();
      for (uint32_t gy = 0; gy < kGlyphRows; gy++)
        for (uint32_t gx = 0; gx < kGlyphColumns; gx++) {
          if ((bits >> ((gy * kGlyphColumns + gx) % 32) & 1) == 0) continue;
          for (uint32_t y = 0; y < kDot * 2; y++)
            for (uint32_t x = 0; x < kDot; x++)
              p[size_t(top + gy * kDot * 2 + y) * kWidth + left + gx * kDot + x] = 1;
        }
      left += glyph;
    }
  }
  for (int i = 0; i < 1500; i++) p[size_t(r.Next() % kHeight) * kWidth + r.Next() % kWidth] = 1;
  return p;
}

bool WritePage(TIFF *t, uint64_t seed) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<unsigned char> page = Page(seed), row(kWidth / 8);
  for (uint32_t y = 0; y < kHeight; y++) {
    for (uint32_t i = 0; i < row.size(); i++) {
      unsigned char b = 0;
      for (int k = 0; k < 8; k++) b = (unsigned char)(b << 1 | page[size_t(y) * kWidth + i * 8 + k]);
      row[i] = b;
    }
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return false;
  }
  return TIFFWriteDirectory(t) != 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fputs("usage: bench_make_scan OUT.tif SEED [SEED...]\n", stderr);
    return 2;
  }
  TIFF *t = TIFFOpen(argv[1], "w");
  if (t == nullptr) return 1;
  for (int i = 2; i < argc; i++)
    if (!WritePage(t, std::strtoull(argv[i], nullptr, 10))) return 1;
  TIFFClose(t);
  return 0;
}
