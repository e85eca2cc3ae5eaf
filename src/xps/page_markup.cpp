// Page markup: the FixedPage text of a page (each picture's path, brush,
// Viewbox and orientation transform where page_geometry.h places it), the
// page's relationships and the fixed document listing the pages.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "xps/decimal_text.h"
#include "xps/outline.h"
#include "xps/page_geometry.h"
#include "xps/part_names.h"
#include "xps/uris.h"
#include "xps/xps_internal.h"

namespace {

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

// Enough for six significant digits of the smallest extent a header can
// give: one pixel at 2^31 - 1 dpi is 4.47e-8 of a unit.
const int kMostDecimals = 13;

// An extent of 0 is an empty picture to a reader, so one too small for four
// decimals gets as many as six significant digits need.
size_t ViewboxExtent(int32_t pixels, int32_t dpi, char *out) {
  double extent = PictureUnits(pixels, dpi);
  int decimals = 4;
  if (std::llround(extent * 1e4) == 0)
    while (decimals < kMostDecimals && extent * std::pow(10.0, decimals) < 1e5) decimals++;
  return FormatFixed(extent, decimals, out);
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

void DocumentTextPieces(int count, bool targets,
                        const std::function<void(const std::string &)> &piece) {
  const size_t kPiece = size_t(64) << 10;
  std::string text(kDocumentHead);
  text.reserve(kPiece + 256);
  for (int i = 1; i <= count; i++) {
    text.append("<PageContent Source=\"/").append(PagePartName(i));
    if (!targets) {
      text.append("\"/>\n");
    } else {
      text.append("\">\n<PageContent.LinkTargets>\n<LinkTarget Name=\"");
      text.append(PageTargetName(uint32_t(i))).append("\"/>\n</PageContent.LinkTargets>\n</PageContent>\n");
    }
    if (text.size() >= kPiece) {
      piece(text);
      text.clear();
    }
  }
  piece(text.append(kDocumentTail));
}

std::string DocumentText(int count, bool targets) {
  std::string text;
  text.reserve(size_t(count) * 61 + 256);
  DocumentTextPieces(count, targets, [&text](const std::string &piece) { text.append(piece); });
  return text;
}
