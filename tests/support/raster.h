// Rendered pages read back as RGB rasters, to see where a reader put a picture.
#ifndef TOXPS_TESTS_RASTER_H
#define TOXPS_TESTS_RASTER_H

#include <string>
#include <vector>

struct Raster {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // row-major, three bytes a pixel
  const unsigned char *At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

struct Box {
  int left, top, right, bottom;  // inclusive; right < left when empty
};

// PNG (any colour type, 8-bit after expansion) or binary PNM (P5/P6).
bool ReadPng(const std::string &path, Raster &out);
bool ReadPnm(const std::string &path, Raster &out);

// The smallest box holding every pixel that is not near white.
Box InkBox(const Raster &r);

// A page rendered at 96 dpi shows a width x height picture with a dark frame
// exactly in the box the layout gives it (within a pixel), the frame visible
// on all four sides; a failed check otherwise.
void ExpectFramedPicture(const Raster &page, int width, int height);

#endif
