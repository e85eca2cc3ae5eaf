// Framed PNG pictures of every colour type and valid bit depth, with and
// without a palette's tRNS, interlaced, and with pHYs present, absent, in no
// unit and not square: the pages of the PNG tests, and the files LoadBitmap
// must read at the page's resolution.
#ifndef TOXPS_TESTS_PNG_PAGES_H
#define TOXPS_TESTS_PNG_PAGES_H

#include <string>
#include <vector>

#include "png_fixture.h"

struct PngPage {
  std::string name;
  PngSpec spec;  // a dark opaque frame round a lighter inside, partly transparent with alpha
  unsigned char inside[3];  // the inside as drawn over white
  // pHYs the same on both axes, or none: libgxps sizes the picture as MuPDF
  // does. MuPDF gives both axes X's value; libgxps takes each axis's own.
  bool squarePixels;
};

const std::vector<PngPage> &FramedPngs();

#endif
