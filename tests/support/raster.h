// Rendered pages read back as RGB rasters, to see where a reader put a picture.
#ifndef TOXPS_TESTS_RASTER_H
#define TOXPS_TESTS_RASTER_H

#include <string>
#include <vector>

#include "xps/page_geometry.h"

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

// Page `page` (from 1) of `document` as MuPDF draws it at 96 dpi, by way of
// a file in `folder`; false, with the reason in a failed check, when it cannot.
bool DrawWithMupdf(const std::string &document, int page, const std::string &folder, Raster &out);

// Every page of `document` as libgxps (xpstopng) draws it at 96 dpi, by way
// of files in `folder`; false, with the reason in a failed check, when it
// cannot or draws another number of pages than `pages`.
bool DrawWithLibgxps(const std::string &document, int pages, const std::string &folder,
                     std::vector<Raster> &out);

// The smallest box holding every pixel that is not near white.
Box InkBox(const Raster &r);

// The largest difference between two RGB colours in any one component.
int ColourDistance(const unsigned char *a, const unsigned char *b);

// A page rendered at 96 dpi shows its picture exactly in `want` (within a
// pixel); a failed check, naming `where`, otherwise. Returns the picture's
// box as drawn.
Box ExpectPictureInBox(const Raster &page, const PageBox &want, const std::string &where);
// The same for a width x height picture in the box the plug-in's page gives
// it at those resolutions.
Box ExpectPictureInItsBox(const Raster &page, int width, int height, const std::string &where,
                          int xdpi = 96, int ydpi = 96);

// As ExpectPictureInItsBox, for a picture with a dark frame round a lighter
// inside (JpegContent::kFramed): the frame visible on all four sides.
// Returns the picture's box as drawn.
Box ExpectFramedPicture(const Raster &page, const PageBox &want, const std::string &where);
void ExpectFramedPicture(const Raster &page, int width, int height, const std::string &where,
                         int xdpi = 96, int ydpi = 96);

// The mean difference of two rasters of one size, per sample; huge when
// they have none.
double MeanDifference(const Raster &a, const Raster &b);

// A page of a document against the PNG of what it should show.
struct PageWanted {
  std::string where;     // names the page in a failed check
  std::string expected;  // a PNG of the page as it should look
  double meanLimit;      // per sample: the readers' resampling at the picture's edges
  int markX, markY;      // where the page shows the upright picture's red mark
};

// Both readers draw page i + 1 of `document` as pages[i] wants it, by way of
// files in `folder`: the expected size, within the mean difference, the
// red mark in its place.
void ExpectPagesDrawn(const std::string &document, const std::vector<PageWanted> &pages,
                      const std::string &folder);

#endif
