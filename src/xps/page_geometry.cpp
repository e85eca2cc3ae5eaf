// Where a picture goes; see page_geometry.h. The plug-in's page is A4, 793 x
// 1122 units of 1/96 inch, with the picture fitted inside a margin of 10 and
// centred the other way.
#include "xps/page_geometry.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"

namespace {

const int32_t kReferenceDpi = 96;

// `orientation` followed by a quarter turn clockwise: the new upright
// picture's (u, v) is the old one's (v, -u).
int TurnedOnce(int orientation) {
  const int *a = kStoredFromUpright[orientation];
  int m[4] = {-a[1], a[0], -a[3], a[2]};
  for (int c = 1; c <= 8; c++)
    if (std::equal(m, m + 4, kStoredFromUpright[c])) return c;
  return 1;
}

// A box thinner than one unit is no box to a reader: the page would be blank.
int32_t AtLeastOne(int32_t length) { return std::max<int32_t>(length, 1); }

// The picture as it is to be seen: the header's facts, the caller's
// resolution if given, and width and height swapped for a turned picture.
struct Upright {
  int32_t width, height;     // pixels
  double physicalWidth, physicalHeight;  // units
  bool squarePixels;         // one resolution on both axes: the pixels have the physical shape
};

Upright UprightOf(const ImageHeader &h, const XpsOptions &o) {
  int32_t xdpi = o.dpiX > 0 ? o.dpiX : h.xdpi, ydpi = o.dpiY > 0 ? o.dpiY : h.ydpi;
  Upright u = {h.width, h.height, PictureUnits(h.width, xdpi), PictureUnits(h.height, ydpi),
               xdpi == ydpi};
  if (Turned(ShownOrientation(h, o))) {
    std::swap(u.width, u.height);
    std::swap(u.physicalWidth, u.physicalHeight);
  }
  return u;
}

int32_t WholeUnits(double v) {
  if (!(v >= 1)) return 1;  // a page or box always has some extent
  return v >= INT32_MAX ? INT32_MAX : int32_t(std::lround(v));
}

// The plug-in's rule: the ratios compared in single precision, the side that
// limits filled, the other scaled by MulDiv and centred.
PageBox FitPixels(int32_t pageWidth, int32_t pageHeight, int32_t margin, int32_t width, int32_t height) {
  float page = float(double(pageWidth) / double(pageHeight));
  float picture = float(double(width) / double(height));
  PageBox box;
  if (page < picture) {  // relatively wider than the page: fit the width
    box.width = pageWidth - 2 * margin;
    box.height = AtLeastOne(platform::MulDiv(height, box.width, width));
    box.left = margin;
    box.top = (pageHeight - box.height) / 2;
  } else {
    box.height = pageHeight - 2 * margin;
    box.width = AtLeastOne(platform::MulDiv(width, box.height, height));
    box.left = (pageWidth - box.width) / 2;
    box.top = margin;
  }
  return box;
}

// A picture is boxed by its physical shape, which readers stretch it to.
// Where both axes have one resolution that is its pixels' shape, and the
// plug-in's arithmetic on the pixels gives it; else its extents give it.
PageBox FitInto(int32_t pageWidth, int32_t pageHeight, int32_t margin, const Upright &u) {
  if (u.squarePixels) return FitPixels(pageWidth, pageHeight, margin, u.width, u.height);
  PageBox box;
  if (double(pageWidth) * u.physicalHeight < u.physicalWidth * double(pageHeight)) {
    box.width = pageWidth - 2 * margin;
    box.height = AtLeastOne(int32_t(std::lround(box.width * u.physicalHeight / u.physicalWidth)));
    box.left = margin;
    box.top = (pageHeight - box.height) / 2;
  } else {
    box.height = pageHeight - 2 * margin;
    box.width = AtLeastOne(int32_t(std::lround(box.height * u.physicalWidth / u.physicalHeight)));
    box.left = (pageWidth - box.width) / 2;
    box.top = margin;
  }
  return box;
}

// The picture at its own size, centred, when that fits inside the margin.
bool FitsAsItIs(const PageLayout &page, int32_t margin, const Upright &u, PageBox *box) {
  if (u.physicalWidth > page.pageWidth - 2 * margin || u.physicalHeight > page.pageHeight - 2 * margin)
    return false;
  box->width = WholeUnits(u.physicalWidth);
  box->height = WholeUnits(u.physicalHeight);
  box->left = (page.pageWidth - box->width) / 2;
  box->top = (page.pageHeight - box->height) / 2;
  return true;
}

// The picture at its own size, centred on the area, however far it passes it.
PageBox AsItIs(const PageLayout &area, const Upright &u) {
  PageBox box;
  box.width = WholeUnits(u.physicalWidth);
  box.height = WholeUnits(u.physicalHeight);
  box.left = int32_t((int64_t(area.pageWidth) - box.width) / 2);
  box.top = int32_t((int64_t(area.pageHeight) - box.height) / 2);
  return box;
}

// The picture scaled to cover the area inside `margin`, centred: one side
// fills it, the other passes it on both ends alike.
PageBox Cover(const PageLayout &area, int32_t margin, const Upright &u) {
  double width = area.pageWidth - 2 * margin, height = area.pageHeight - 2 * margin;
  double scale = std::max(width / u.physicalWidth, height / u.physicalHeight);
  Upright scaled = u;
  scaled.physicalWidth *= scale;
  scaled.physicalHeight *= scale;
  return AsItIs(area, scaled);
}

// Where the picture goes inside `margin` of an area `area`'s size, as the
// fit mode says; fill and enlarge may give a box that passes the area.
PageBox BoxIn(const PageLayout &area, int32_t margin, const Upright &u, const XpsOptions &o) {
  PageBox box;
  switch (o.fit) {
    case FitMode::kInto: break;
    case FitMode::kShrink:
      if (FitsAsItIs(area, margin, u, &box)) return box;
      break;
    case FitMode::kExact:
      return PageBox{margin, margin, area.pageWidth - 2 * margin, area.pageHeight - 2 * margin};
    case FitMode::kFill: return Cover(area, margin, u);
    case FitMode::kEnlarge:
      if (!FitsAsItIs(area, margin, u, &box)) return AsItIs(area, u);
      break;
  }
  return FitInto(area.pageWidth, area.pageHeight, margin, u);
}

// The part of `box` inside `clip`: what a reader is given to draw, so that
// no page holds a picture larger than itself.
PageBox Clipped(const PageBox &box, const PageBox &clip) {
  int64_t left = std::max<int64_t>(box.left, clip.left), top = std::max<int64_t>(box.top, clip.top);
  int64_t right = std::min<int64_t>(int64_t(box.left) + box.width, int64_t(clip.left) + clip.width);
  int64_t bottom = std::min<int64_t>(int64_t(box.top) + box.height, int64_t(clip.top) + clip.height);
  return PageBox{int32_t(left), int32_t(top), int32_t(std::max<int64_t>(right - left, 1)),
                 int32_t(std::max<int64_t>(bottom - top, 1))};
}

}  // namespace

bool Turned(int orientation) { return orientation >= 5 && orientation <= 8; }

const int kStoredFromUpright[9][4] = {
    {1, 0, 0, 1},  {1, 0, 0, 1},  {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
    {0, 1, 1, 0},  {0, 1, -1, 0}, {0, -1, -1, 0}, {0, -1, 1, 0},
};

double PictureUnits(int32_t pixels, int32_t dpi) {
  if (dpi <= 0) dpi = kReferenceDpi;
  return double(pixels) * kReferenceDpi / dpi;
}

// The orientation the page applies: the picture's own unless it is to be
// ignored, then the turn asked for.
int ShownOrientation(const ImageHeader &h, const XpsOptions &o) {
  int orientation = o.exifOrientation && h.orientation >= 2 && h.orientation <= 8 ? h.orientation : 1;
  for (int turns = (o.rotate / 90) & 3; turns > 0; turns--) orientation = TurnedOnce(orientation);
  return orientation;
}

PageLayout LayOutPage(const ImageHeader &h, const XpsOptions &o) {
  Upright u = UprightOf(h, o);
  PageLayout page;
  if (o.pagePerPicture) {
    // No side past the longest any page may have: a larger picture's page
    // is that long, in the picture's shape.
    double scale = std::min(1.0, kMaxLength / std::max(u.physicalWidth, u.physicalHeight));
    page.pageWidth = std::min(WholeUnits(u.physicalWidth * scale), kMaxLength);
    page.pageHeight = std::min(WholeUnits(u.physicalHeight * scale), kMaxLength);
    page.box = page.shown = PageBox{0, 0, page.pageWidth, page.pageHeight};
    return page;
  }
  page.pageWidth = o.pageWidth;
  page.pageHeight = o.pageHeight;
  if (o.autoOrient && (u.physicalWidth > u.physicalHeight) != (page.pageWidth > page.pageHeight) &&
      u.physicalWidth != u.physicalHeight)
    std::swap(page.pageWidth, page.pageHeight);
  page.box = BoxIn(page, o.margin, u, o);
  page.shown = Clipped(page.box, PageBox{0, 0, page.pageWidth, page.pageHeight});
  return page;
}

bool IsGrid(const XpsOptions &o) { return o.columns * o.rows > 1; }

PageBox CellBox(const XpsOptions &o, int cell) {
  int32_t width = (o.pageWidth - 2 * o.margin - (o.columns - 1) * o.gap) / o.columns;
  int32_t height = (o.pageHeight - 2 * o.margin - (o.rows - 1) * o.gap) / o.rows;
  int column = cell % o.columns, row = cell / o.columns;
  return PageBox{o.margin + column * (width + o.gap), o.margin + row * (height + o.gap),
                 AtLeastOne(width), AtLeastOne(height)};
}

PageLayout LayOutCell(const ImageHeader &h, const XpsOptions &o, const PageBox &cell) {
  Upright u = UprightOf(h, o);
  PageLayout area;
  area.pageWidth = cell.width, area.pageHeight = cell.height;
  area.box = BoxIn(area, 0, u, o);
  area.box.left += cell.left, area.box.top += cell.top;
  area.shown = Clipped(area.box, cell);  // a cell's neighbours are not to be painted over
  return area;
}
