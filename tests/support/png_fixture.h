// PNG files made on the spot by libpng, in any colour type and bit depth, so
// that tests need no binary files of their own.
//
//   PngSpec spec;
//   spec.colourType = PNG_COLOR_TYPE_GRAY, spec.bitDepth = 1;
//   spec.width = 10, spec.height = 2;
//   spec.pixels = {0x80, 0x40, 0xFF, 0xC0};  // rows packed as libpng takes them
//   ScratchFile file(MakePng(spec), ".png");
#ifndef TOXPS_TESTS_PNG_FIXTURE_H
#define TOXPS_TESTS_PNG_FIXTURE_H

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct PngSpec {
  int width = 3, height = 2;
  int colourType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  // height rows of RowBytes() bytes each, samples packed as in the file.
  std::vector<unsigned char> pixels;
  std::vector<png_color> palette;     // PLTE, for PNG_COLOR_TYPE_PALETTE
  std::vector<unsigned char> alpha;   // tRNS of the first palette entries
  uint32_t pixelsPerMetre = 0;        // a pHYs chunk when not 0: X's value, and Y's
  uint32_t pixelsPerMetreY = 0;       //   unless this is not 0
  int physUnit = PNG_RESOLUTION_METER;  // PNG_RESOLUTION_UNKNOWN: an aspect ratio only

  size_t RowBytes() const;
};

// The encoded file. Empty, with a failed check, when libpng refuses these settings
// or `pixels` has the wrong size.
std::string MakePng(const PngSpec &spec);

// Raw pieces, for files libpng would not write: the signature, a chunk with
// its length and CRC, and the bodies of IHDR and pHYs.
std::string PngSignature();
std::string PngChunk(const std::string &type, const std::string &body);
std::string IhdrBody(uint32_t width, uint32_t height, int bitDepth, int colourType,
                     int interlace = 0, int compression = 0, int filter = 0);
std::string PhysBody(uint32_t x, uint32_t y, int unit);

#endif
