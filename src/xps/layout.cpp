// Page layout: the page's size, where the picture goes on it, and the page's
// markup. The plug-in's page is A4, 793 x 1122 units of 1/96 inch, with the
// picture fitted inside a margin of 10 and centred the other way.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "xps/outline.h"
#include "xps/part_names.h"
#include "xps/uris.h"
#include "xps/xps_internal.h"

namespace {

const int32_t kReferenceDpi = 96;

const char kDocumentHead[] =
    XML_DECL "\n"
    "<FixedDocument xmlns=\"" URI_XPS "\">\n";
const char kDocumentTail[] = "</FixedDocument>\n";

// The page's own attributes: its size, then an optional Name.
const char kPageHead[] =
    "<FixedPage Width=\"%i\" Height=\"%i\" xmlns=\"" URI_XPS "\" "
    "xml:lang=\"und\"%s>\n";
const char kPageTail[] = "</FixedPage>\n";

// A picture on the page: the brush's Viewport, then an optional Transform
// attribute.
const char kPathFormat[] =
    "<Path Data=\"M %i, %i L %i,%i %i,%i %i,%i z\">\n"
    "<Path.Fill>\n"
    "<ImageBrush ImageSource=\"/%s\" Viewbox=\"%s,%s,%s,%s\" "
    "TileMode=\"None\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\" "
    "Viewport=\"%i,%i,%i,%i\"%s/>\n"
    "</Path.Fill>\n"
    "</Path>\n";

// One value for a markup format: a whole number for its "%i", a text for
// its "%s".
struct Field {
  Field(long long v) : number(v) {}
  Field(const char *t) : text(t) {}
  long long number = 0;
  const char *text = nullptr;
};

// `format` with its "%i" and "%s" replaced by `fields` in order, as printf
// writes them; printf's reading of these long formats was most of the cost
// of a page's markup.
void AppendFormat(std::string &out, const char *format, std::initializer_list<Field> fields) {
  const Field *field = fields.begin();
  for (const char *p = format;;) {
    const char *mark = std::strchr(p, '%');
    if (mark == nullptr || field == fields.end()) {
      out.append(p);
      return;
    }
    out.append(p, size_t(mark - p));
    if (field->text) {
      out.append(field->text);
    } else {
      char digits[24];
      out.append(digits, std::to_chars(digits, digits + sizeof digits, field->number).ptr);
    }
    field++;
    p = mark + 2;
  }
}

bool Turned(int orientation) { return orientation >= 5 && orientation <= 8; }

// Each Exif orientation as the linear map from the upright picture's axes
// (about its centre) to the stored one's: m[0] m[1] / m[2] m[3].
const int kStoredFromUpright[9][4] = {
    {1, 0, 0, 1},  {1, 0, 0, 1},  {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
    {0, 1, 1, 0},  {0, 1, -1, 0}, {0, -1, -1, 0}, {0, -1, 1, 0},
};

// `orientation` followed by a quarter turn clockwise: the new upright
// picture's (u, v) is the old one's (v, -u).
int TurnedOnce(int orientation) {
  const int *a = kStoredFromUpright[orientation];
  int m[4] = {-a[1], a[0], -a[3], a[2]};
  for (int c = 1; c <= 8; c++)
    if (std::equal(m, m + 4, kStoredFromUpright[c])) return c;
  return 1;
}

}  // namespace

// The orientation the page applies: the picture's own unless it is to be
// ignored, then the turn asked for.
int ShownOrientation(const ImageHeader &h, const XpsOptions &o) {
  int orientation = o.exifOrientation && h.orientation >= 2 && h.orientation <= 8 ? h.orientation : 1;
  for (int turns = (o.rotate / 90) & 3; turns > 0; turns--) orientation = TurnedOnce(orientation);
  return orientation;
}

namespace {

// Readers measure a Viewbox in 1/96 inch of the image's own size.
double Extent(int32_t pixels, int32_t dpi) {
  if (dpi <= 0) dpi = kReferenceDpi;
  return double(pixels) * kReferenceDpi / dpi;
}

// A box thinner than one unit is no box to a reader: the page would be blank.
int32_t AtLeastOne(int32_t length) { return std::max<int32_t>(length, 1); }

// Enough for six significant digits of the smallest extent a header can
// give: one pixel at 2^31 - 1 dpi is 4.47e-8 of a unit.
const int kMostDecimals = 13;

// v with at most `decimals` decimals and no trailing zeros, whatever the C
// locale; gives the length written (out holds at least 32 bytes).
size_t FormatFixed(double v, int decimals, char *out) {
  long long unit = 1;
  for (int i = 0; i < decimals; i++) unit *= 10;
  long long scaled = std::llround(std::fabs(v) * double(unit));
  long long whole = scaled / unit, fraction = scaled % unit;
  char *at = out, *end = out + 31;  // room for the ending zero
  if (v < 0 && scaled) *at++ = '-';
  at = std::to_chars(at, end, whole).ptr;
  if (fraction != 0) {
    while (fraction % 10 == 0) { fraction /= 10; decimals--; }
    char digits[24];
    char *last = std::to_chars(digits, digits + sizeof digits, fraction).ptr;
    *at++ = '.';
    for (int zeros = decimals - int(last - digits); zeros > 0; zeros--) *at++ = '0';
    std::memcpy(at, digits, size_t(last - digits));
    at += last - digits;
  }
  *at = '\0';
  return size_t(at - out);
}

// An extent of 0 is an empty picture to a reader, so one too small for four
// decimals gets as many as six significant digits need.
size_t ViewboxExtent(int32_t pixels, int32_t dpi, char *out) {
  double extent = Extent(pixels, dpi);
  int decimals = 4;
  if (std::llround(extent * 1e4) == 0)
    while (decimals < kMostDecimals && extent * std::pow(10.0, decimals) < 1e5) decimals++;
  return FormatFixed(extent, decimals, out);
}

// The picture as it is to be seen: the header's facts, the caller's
// resolution if given, and width and height swapped for a turned picture.
struct Upright {
  int32_t width, height;     // pixels
  double physicalWidth, physicalHeight;  // units
  bool squarePixels;         // one resolution on both axes: the pixels have the physical shape
};

Upright UprightOf(const ImageHeader &h, const XpsOptions &o) {
  int32_t xdpi = o.dpiX > 0 ? o.dpiX : h.xdpi, ydpi = o.dpiY > 0 ? o.dpiY : h.ydpi;
  Upright u = {h.width, h.height, Extent(h.width, xdpi), Extent(h.height, ydpi), xdpi == ydpi};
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

bool SameBox(const PageBox &a, const PageBox &b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// The brush transform that draws the stored picture, whose viewport is
// (0, 0, vw, vh) in its own axes, upright into `box`: Exif orientation 2..8
// mirrors and turns it (x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy).
std::string OrientTransform(int orientation, const PageBox &b) {
  static const int kMatrix[9][6] = {  // m11 m12 m21 m22, then dx, dy as 0/1 of the box
      {1, 0, 0, 1, 0, 0},  {1, 0, 0, 1, 0, 0},   {-1, 0, 0, 1, 1, 0},  {-1, 0, 0, -1, 1, 1},
      {1, 0, 0, -1, 0, 1}, {0, 1, 1, 0, 0, 0},   {0, 1, -1, 0, 1, 0},  {0, -1, -1, 0, 1, 1},
      {0, -1, 1, 0, 0, 1},
  };
  const int *m = kMatrix[orientation];
  char text[160];
  std::snprintf(text, sizeof text, " Transform=\"%i,%i,%i,%i,%lld,%lld\"", m[0], m[1], m[2], m[3],
                (long long)b.left + (long long)m[4] * b.width,
                (long long)b.top + (long long)m[5] * b.height);
  return text;
}

}  // namespace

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

PageBox FitIntoCell(const ImageHeader &h, const XpsOptions &o, const PageBox &cell) {
  return LayOutCell(h, o, cell).box;
}

PageBox FitPicture(int32_t width, int32_t height) {
  return FitPixels(kA4Width, kA4Height, kDefaultMargin, width, height);
}

size_t FormatDecimal(double v, char *out) { return FormatFixed(v, 4, out); }

namespace {

// The Viewbox of the part of the picture that `shown` holds of `box`: the
// shown part's share of the upright picture, taken back through the
// orientation to the stored one's axes, in whole pixels of it (libgxps
// crops a picture to whole pixels before it scales it, so a part between
// pixels would come out short there), then in the stored picture's units.
void CropViewbox(int orientation, const PageBox &box, const PageBox &shown, const ImageHeader &h,
                 char out[4][32]) {
  double u[2] = {double(shown.left - box.left) / box.width - 0.5,
                 double(shown.left + shown.width - box.left) / box.width - 0.5};
  double v[2] = {double(shown.top - box.top) / box.height - 0.5,
                 double(shown.top + shown.height - box.top) / box.height - 0.5};
  const int *m = kStoredFromUpright[orientation];
  double s[2], t[2];
  for (int i = 0; i < 2; i++) {
    s[i] = m[0] * u[i] + m[1] * v[i] + 0.5;
    t[i] = m[2] * u[i] + m[3] * v[i] + 0.5;
  }
  auto pixels = [](double a, double b, int32_t size, int32_t *first, int32_t *count) {
    *first = int32_t(std::llround(std::min(a, b) * size));
    *count = std::max<int32_t>(int32_t(std::llround(std::max(a, b) * size)) - *first, 1);
    *first = std::min(*first, size - *count);
  };
  int32_t x, y, w, ht;
  pixels(s[0], s[1], h.width, &x, &w);
  pixels(t[0], t[1], h.height, &y, &ht);
  ViewboxExtent(x, h.xdpi, out[0]);
  ViewboxExtent(y, h.ydpi, out[1]);
  ViewboxExtent(w, h.xdpi, out[2]);
  ViewboxExtent(ht, h.ydpi, out[3]);
}

// The path that paints picture part `image` upright into `b`, of which the
// page shows `shown`.
void AppendPicture(std::string &out, int image, const ImageHeader &h, const XpsOptions &o,
                   const PageBox &box, const PageBox &shown) {
  // The viewbox is in the file's own resolution, the one readers measure the
  // picture by whatever the options say: with an override's, they would show
  // a part of the picture or leave part of the box empty. An override sizes
  // the page and the box alone.
  char view[4][32] = {"0", "0"};
  int orientation = ShownOrientation(h, o);
  if (SameBox(box, shown)) {
    ViewboxExtent(h.width, h.xdpi, view[2]);
    ViewboxExtent(h.height, h.ydpi, view[3]);
  } else {
    CropViewbox(orientation, box, shown, h, view);
  }
  std::string name = ImagePartName(image, h.format);
  // Upright as stored: the brush fills the box itself. Otherwise its viewport
  // is the box in the stored picture's axes, and the transform places it.
  const PageBox &b = shown;
  PageBox viewport = b;
  std::string transform;
  if (orientation != 1) {
    viewport = Turned(orientation) ? PageBox{0, 0, b.height, b.width} : PageBox{0, 0, b.width, b.height};
    transform = OrientTransform(orientation, b);
  }
  int32_t right = b.left + b.width, bottom = b.top + b.height;
  AppendFormat(out, kPathFormat,
               {b.left, b.top, b.left, bottom, right, bottom, right, b.top, name.c_str(), view[0],
                view[1], view[2], view[3], viewport.left, viewport.top, viewport.width,
                viewport.height, transform.c_str()});
}

void AppendHead(std::string &out, int32_t width, int32_t height, int page, bool named) {
  std::string name = named ? " Name=\"" + PageTargetName(uint32_t(page)) + "\"" : "";
  AppendFormat(out, kPageHead, {width, height, name.c_str()});
}

}  // namespace

std::string PageText(int page, const ImageHeader &h, const XpsOptions &o) {
  return PageText(page, std::vector<PageCell>{PageCell{page, &h}}, o);
}

std::string PageText(int page, const std::vector<PageCell> &cells, const XpsOptions &o) {
  std::string out;
  if (!IsGrid(o)) {
    const PageCell &c = cells.at(0);
    PageLayout layout = LayOutPage(*c.header, o);
    AppendHead(out, layout.pageWidth, layout.pageHeight, page, o.outline);
    AppendPicture(out, c.image, *c.header, o, layout.box, layout.shown);
    return out.append(kPageTail);
  }
  AppendHead(out, o.pageWidth, o.pageHeight, page, o.outline);
  for (size_t i = 0; i < cells.size(); i++) {
    PageLayout cell = LayOutCell(*cells[i].header, o, CellBox(o, int(i)));
    AppendPicture(out, cells[i].image, *cells[i].header, o, cell.box, cell.shown);
  }
  return out.append(kPageTail);
}

std::string PageText(int page, int32_t width, int32_t height, int32_t xdpi, int32_t ydpi) {
  ImageHeader h;
  h.width = width, h.height = height, h.xdpi = xdpi, h.ydpi = ydpi;
  return PageText(page, h, XpsOptions());
}

std::string PageRelsText(int page, ImageFormat format) {
  ImageHeader h;
  h.format = format;
  return PageRelsText(std::vector<PageCell>{PageCell{page, &h}});
}

std::string PageRelsText(const std::vector<PageCell> &cells) {
  std::string out = XML_DECL "\n<Relationships xmlns=\"" URI_OPC_RELS "\">\n";
  std::vector<int> listed;
  for (const PageCell &c : cells) {
    if (std::find(listed.begin(), listed.end(), c.image) != listed.end()) continue;
    // Identifiers count from the part's own number less one, as they always have.
    out.append("<Relationship Target=\"/").append(ImagePartName(c.image, c.header->format));
    out.append("\" Id=\"R").append(std::to_string(c.image - 1));
    out.append("\" Type=\"" URI_REL_RESOURCE "\"/>\n");
    listed.push_back(c.image);
  }
  return out.append("</Relationships>");
}

std::string DocumentText(int count, bool targets) {
  std::string text(kDocumentHead);
  text.reserve(text.size() + size_t(count) * 61 + sizeof kDocumentTail);
  for (int i = 1; i <= count; i++) {
    text.append("<PageContent Source=\"/").append(PagePartName(i));
    if (!targets) {
      text.append("\"/>\n");
      continue;
    }
    text.append("\">\n<PageContent.LinkTargets>\n<LinkTarget Name=\"");
    text.append(PageTargetName(uint32_t(i))).append("\"/>\n</PageContent.LinkTargets>\n</PageContent>\n");
  }
  return text.append(kDocumentTail);
}
