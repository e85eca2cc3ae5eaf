// TIFF files made with libtiff for the tests: pages of chosen kinds, encoded
// by libtiff itself, and what libtiff reads back from any TIFF bytes.
#ifndef TOXPS_TESTS_TIFF_FIXTURE_H
#define TOXPS_TESTS_TIFF_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/picture_part.h"

struct TiffSpec {
  uint32_t width = 24, height = 16;
  uint16_t samples = 1, bits = 8, photometric = 1, compression = 1;
  uint32_t rowsPerStrip = 0;  // 0: libtiff's choice
  uint16_t fillOrder = 0, predictor = 0, orientation = 0, planar = 0;  // 0: no tag
  uint16_t extraSamples = 0;  // 1 associated, 2 unassociated alpha as the last sample
  uint16_t sampleFormat = 0;
  uint32_t tile = 0;          // tile side (a multiple of 16), 0 for strips
  float xres = 300, yres = 300;  // negative: no tag
  int unit = 2;               // -1: no tag
  bool reduced = false;       // NewSubfileType bit 0
  bool oldReduced = false;    // the old SubfileType 2 alone (classic files only)
  uint16_t g3options = 0;
  // The pixels, when not the test pattern: a value a sample (0 or 1 for one
  // bit), row by row, chunky; a palette is then gray, index for index.
  std::vector<uint32_t> pixels;
  // A palette's colour map as stored (red, green, blue entries), when not
  // the fixture's own of value x 257.
  std::vector<uint16_t> colourMap;
};

// A file of these pages, little-endian unless bigEndian; BigTIFF when asked.
std::string MakeTiff(const std::vector<TiffSpec> &pages, bool bigEndian = false,
                     bool bigTiff = false);

// A little-endian file of one old-style JPEG page (compression 6, YCbCr
// unless told another photometric interpretation) whose one strip is the
// whole JPEG stream `jpeg`, of width x height pixels, at 96 dpi;
// JPEGInterchangeFormat points at it when asked.
std::string WrapAsOldJpeg(const std::string &jpeg, uint32_t width, uint32_t height,
                          bool interchange, uint16_t photometric = 6);

// What libtiff reads of each image (IFD) of a file.
struct TiffReadBack {
  uint32_t width = 0, height = 0, rowsPerStrip = 0;
  uint16_t samples = 0, bits = 0, compression = 0, photometric = 0, fillOrder = 0;
  uint16_t planar = 0, predictor = 0, unit = 0;
  bool hasOrientation = false;
  float xres = 0, yres = 0;
  uint32_t colourMapHash = 0, jpegTablesLength = 0, iccLength = 0;
  std::vector<uint16_t> colourMap;  // red, green, blue entries as libtiff hands them out
  uint16_t extraCount = 0, extraKind = 0;
  std::vector<std::string> rawStrips;  // TIFFReadRawStrip of each strip, or TIFFReadRawTile of each tile
  uint32_t tileWidth = 0, tileLength = 0;  // 0: stripped
};
// False (with a failed check) when libtiff cannot open the bytes.
bool ReadBackTiff(const std::string &bytes, std::vector<TiffReadBack> *images);

// A part's bytes: its made bytes and ranges of `source`.
std::string PartBytes(const PicturePart &part, const std::string &source);

#endif
