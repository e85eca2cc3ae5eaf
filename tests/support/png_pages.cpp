/*
 * Turns a table of picture kinds into PNG specs together with the colour a test should see inside
 * each. Make copies a row's settings into the spec, packs the pixels at its depth and works out
 * the inside blended over white; samples and expectation share the same depth rounding, so they
 * agree. FramedPngs builds the list once and hands out the shared result.
 */
#include "png_pages.h"

#include <cstdint>

namespace {

const int kFrameWidth = 12;
const unsigned char kFrame[3] = {20, 20, 20};
const unsigned char kInside[3] = {90, 160, 220};
const unsigned char kGrayInside = 170;
const unsigned char kHalf = 128;  // the inside's alpha where it has one

// One row of the table below; a portrait kind swaps the 600 x 300 size. A perMetreY of 0 beside a
// nonzero perMetre means the same value on both axes.
struct Kind {
  const char *name;
  int colourType, bitDepth;
  bool interlaced, transparentPalette;
  uint32_t perMetre, perMetreY;  // pHYs; 0 for none
  int unit;
  bool portrait;
};

// Resolutions 72, 96 and 300 as MuPDF reads them (2835, 3780 and 11811 per
// metre), and none; 600 x 300 pixels is a whole number of units at each, and
// few enough pixels a unit that libgxps's smoothing blurs no edge into the
// page's white.
const int G = PNG_COLOR_TYPE_GRAY, GA = PNG_COLOR_TYPE_GRAY_ALPHA, RGB = PNG_COLOR_TYPE_RGB,
          RGBA = PNG_COLOR_TYPE_RGB_ALPHA, P = PNG_COLOR_TYPE_PALETTE, M = PNG_RESOLUTION_METER;
const Kind kKinds[] = {
    {"gray 1-bit", G, 1, false, false, 0, 0, M, false},
    {"gray 2-bit", G, 2, false, false, 2835, 0, M, false},
    {"gray 4-bit", G, 4, false, false, 11811, 0, M, false},
    {"gray 8-bit", G, 8, false, false, 3780, 0, M, false},
    {"gray 16-bit", G, 16, false, false, 0, 0, M, true},
    {"gray 8-bit interlaced", G, 8, true, false, 2835, 0, M, false},
    {"gray and alpha 8-bit", GA, 8, false, false, 0, 0, M, false},
    {"gray and alpha 16-bit", GA, 16, false, false, 11811, 0, M, false},
    {"RGB 8-bit", RGB, 8, false, false, 2835, 0, M, false},
    {"RGB 16-bit", RGB, 16, false, false, 3780, 0, M, true},
    {"RGB 8-bit interlaced", RGB, 8, true, false, 0, 0, M, false},
    {"RGBA 8-bit", RGBA, 8, false, false, 11811, 0, M, false},
    {"RGBA 16-bit interlaced", RGBA, 16, true, false, 2835, 0, M, false},
    {"palette 1-bit", P, 1, false, false, 0, 0, M, false},
    {"palette 2-bit", P, 2, false, false, 3780, 0, M, false},
    {"palette 4-bit", P, 4, false, false, 2835, 0, M, false},
    {"palette 8-bit", P, 8, false, false, 11811, 0, M, true},
    {"palette 2-bit with tRNS", P, 2, false, true, 0, 0, M, false},
    {"palette 8-bit with tRNS", P, 8, false, true, 2835, 0, M, false},
    {"palette 4-bit with tRNS, interlaced", P, 4, true, true, 11811, 0, M, false},
    {"pHYs in no unit", RGB, 8, false, false, 11811, 11811, PNG_RESOLUTION_UNKNOWN, false},
    {"pHYs not square", RGB, 8, false, false, 11811, 2835, M, false},
};

// Palette types have no alpha bit in their colour type, so tRNS has to be asked for separately.
bool HasAlpha(const Kind &k) { return k.colourType & PNG_COLOR_MASK_ALPHA || k.transparentPalette; }

// An 8-bit sample at the kind's depth (palette kinds hold indices instead).
uint32_t AtDepth(unsigned char v, int depth) {
  // Scales to the nearest step: 170 at 2 bits is (170 * 3 + 127) / 255 = 2, and at 16 bits 43690.
  uint32_t max = (1u << depth) - 1;
  return (v * max + 127) / 255;
}

// What a gray sample becomes after a trip through the depth: 170 at 1 bit is stored as 1 and
// returns as 255, while at 2 bits it returns as 170.
unsigned char Drawn(unsigned char v, int depth) {
  uint32_t max = (1u << depth) - 1;
  return (unsigned char)(AtDepth(v, depth) * 255 / max);
}

// Rounded blend: 90 at alpha 128 gives (11520 + 32385 + 127) / 255 = 172; alpha 255 returns v
// unchanged.
unsigned char OverWhite(unsigned char v, unsigned char alpha) {
  return (unsigned char)((v * alpha + 255 * (255 - alpha) + 127) / 255);
}

// The samples of one pixel, each at the kind's depth.
std::vector<uint32_t> Samples(const Kind &k, bool frame) {
  const unsigned char *rgb = frame ? kFrame : kInside;
  unsigned char gray = frame ? 0 : kGrayInside, alpha = frame ? 255 : kHalf;
  switch (k.colourType) {
    // The palette's entry 0 is the frame and 1 the inside, an index pair that fits even 1 bit.
    case PNG_COLOR_TYPE_PALETTE: return {frame ? 0u : 1u};
    case PNG_COLOR_TYPE_GRAY: return {AtDepth(gray, k.bitDepth)};
    case PNG_COLOR_TYPE_GRAY_ALPHA: return {AtDepth(gray, k.bitDepth), AtDepth(alpha, k.bitDepth)};
    case PNG_COLOR_TYPE_RGB:
      return {AtDepth(rgb[0], k.bitDepth), AtDepth(rgb[1], k.bitDepth), AtDepth(rgb[2], k.bitDepth)};
    default:
      return {AtDepth(rgb[0], k.bitDepth), AtDepth(rgb[1], k.bitDepth), AtDepth(rgb[2], k.bitDepth),
              AtDepth(alpha, k.bitDepth)};
  }
}

// Rows packed as PNG stores them: samples most significant bit first, 16-bit
// ones big-endian.
std::vector<unsigned char> Pixels(const Kind &k, const PngSpec &spec) {
  // Starts at zero because the loops below only set bits.
  std::vector<unsigned char> pixels(spec.RowBytes() * size_t(spec.height), 0);
  for (int y = 0; y < spec.height; y++) {
    unsigned char *row = &pixels[size_t(y) * spec.RowBytes()];
    size_t bit = 0;
    for (int x = 0; x < spec.width; x++) {
      bool frame = x < kFrameWidth || y < kFrameWidth || x >= spec.width - kFrameWidth ||
                   y >= spec.height - kFrameWidth;
      // The bit position runs on across samples and pixels. At 2 bits, a sample of 2 in pixel 1
      // starts at bit 2 and sets 0x20.
      for (uint32_t sample : Samples(k, frame))
        for (int b = k.bitDepth - 1; b >= 0; b--, bit++)
          if (sample >> b & 1) row[bit / 8] |= (unsigned char)(0x80 >> bit % 8);
    }
  }
  return pixels;
}

// Colour kinds hold the inside exactly (8 or 16 bits, or the palette);
// gray ones as near as their depth comes.
void InsideOverWhite(const Kind &k, unsigned char out[3]) {
  // Palette types carry the colour bit too, so they count as colour here.
  bool gray = !(k.colourType & PNG_COLOR_MASK_COLOR);
  unsigned char alpha = HasAlpha(k) ? kHalf : 255;
  for (int c = 0; c < 3; c++)
    out[c] = OverWhite(gray ? Drawn(kGrayInside, k.bitDepth) : kInside[c], alpha);
}

PngPage Make(const Kind &k) {
  PngPage page;
  page.name = k.name;
  PngSpec &s = page.spec;
  s.width = k.portrait ? 300 : 600;
  s.height = k.portrait ? 600 : 300;
  s.colourType = k.colourType;
  s.bitDepth = k.bitDepth;
  s.interlaced = k.interlaced;
  s.pixelsPerMetre = k.perMetre;
  s.pixelsPerMetreY = k.perMetreY;
  s.physUnit = k.unit;
  if (k.colourType == PNG_COLOR_TYPE_PALETTE) {
    s.palette = {{kFrame[0], kFrame[1], kFrame[2]}, {kInside[0], kInside[1], kInside[2]}};
    if (k.transparentPalette) s.alpha = {255, kHalf};
  }
  // Comes after size, colour type and depth are set, since RowBytes computes from them.
  s.pixels = Pixels(k, s);
  InsideOverWhite(k, page.inside);
  page.squarePixels = k.perMetreY == 0 || k.perMetreY == k.perMetre;
  return page;
}

}  // namespace

const std::vector<PngPage> &FramedPngs() {
  static const std::vector<PngPage> pages = [] {
    std::vector<PngPage> all;
    for (const Kind &k : kKinds) all.push_back(Make(k));
    return all;
  }();
  return pages;
}
