// Where a picture goes: the page's size, the box the picture is fitted into
// on its page or in its cell (by the fit mode, inside the margin) and the
// part of that box the page shows. The page markup (page_markup.cpp) writes
// what this decides; nothing here knows of markup.
#ifndef TOXPS_XPS_PAGE_GEOMETRY_H
#define TOXPS_XPS_PAGE_GEOMETRY_H

#include <cstdint>

#include "pictures/image_header.h"
#include "xps/xps.h"

struct PageBox {
  int32_t left, top, width, height;
};

struct PageLayout {
  int32_t pageWidth, pageHeight;  // this page's size, in 1/96 inch
  PageBox box;                    // where the upright picture goes; may pass the page (fill, enlarge)
  PageBox shown;                  // the part of box drawn: box, less what passes the page
};

// The page of a picture with these header facts under these options.
PageLayout LayOutPage(const ImageHeader &header, const XpsOptions &options);
// Whether pages hold a grid of pictures; then cell `cell` (reading order)
// of every page is this box, and a picture goes into it as into a page.
bool IsGrid(const XpsOptions &options);
PageBox CellBox(const XpsOptions &options, int cell);
// The box in `cell` and the part of it the cell shows (fill and enlarge may pass it).
PageLayout LayOutCell(const ImageHeader &header, const XpsOptions &options, const PageBox &cell);

// The orientation a page shows the picture in (1..8, as Exif numbers them).
int ShownOrientation(const ImageHeader &header, const XpsOptions &options);
// Whether an orientation turns the picture a quarter, swapping its sides.
bool Turned(int orientation);
// Each Exif orientation as the linear map from the upright picture's axes
// (about its centre) to the stored one's: m[0] m[1] / m[2] m[3].
extern const int kStoredFromUpright[9][4];

// `pixels` at `dpi` (96 where it is not positive) in 1/96 inch, the unit
// readers measure a picture and its Viewbox in.
double PictureUnits(int32_t pixels, int32_t dpi);

#endif
