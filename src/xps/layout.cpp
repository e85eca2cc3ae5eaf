// Page layout: where a picture goes on an A4 page, and the page's markup.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "xps/part_names.h"
#include "xps/uris.h"
#include "xps/xps_internal.h"

namespace {

const int32_t kMargin = 10;
const int32_t kReferenceDpi = 96;

const char kDocumentHead[] =
    XML_DECL "\n"
    "<FixedDocument xmlns=\"" URI_XPS "\">\n";
const char kDocumentTail[] = "</FixedDocument>\n";

const char kPageRelsFormat[] =
    XML_DECL "\n"
    "<Relationships xmlns=\"" URI_OPC_RELS "\">\n"
    "<Relationship Target=\"/%s\" Id=\"R%i\" "
    "Type=\"" URI_REL_RESOURCE "\"/>\n"
    "</Relationships>";

const char kPageFormat[] =
    "<FixedPage Width=\"%i\" Height=\"%i\" xmlns=\"" URI_XPS "\" "
    "xml:lang=\"und\">\n"
    "<Path Data=\"M %i, %i L %i,%i %i,%i %i,%i z\">\n"
    "<Path.Fill>\n"
    "<ImageBrush ImageSource=\"/%s\" Viewbox=\"0,0,%s,%s\" "
    "TileMode=\"None\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\" "
    "Viewport=\"%i,%i,%i,%i\"/>\n"
    "</Path.Fill>\n"
    "</Path>\n"
    "</FixedPage>\n";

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
  int n = std::snprintf(out, 32, "%s%lld", v < 0 && scaled ? "-" : "", whole);
  if (fraction == 0) return size_t(n);
  while (fraction % 10 == 0) { fraction /= 10; decimals--; }
  return size_t(n + std::snprintf(out + n, size_t(32 - n), ".%0*lld", decimals, fraction));
}

// Readers measure a Viewbox in 1/96 inch of the image's own size. An extent
// of 0 is an empty picture to them, so one too small for four decimals gets
// as many as six significant digits need.
size_t ViewboxExtent(int32_t pixels, int32_t dpi, char *out) {
  if (dpi <= 0) dpi = kReferenceDpi;
  double extent = double(pixels) * kReferenceDpi / dpi;
  int decimals = 4;
  if (std::llround(extent * 1e4) == 0)
    while (decimals < kMostDecimals && extent * std::pow(10.0, decimals) < 1e5) decimals++;
  return FormatFixed(extent, decimals, out);
}

}  // namespace

PageBox FitPicture(int32_t width, int32_t height) {
  float page = float(double(kPageWidth) / double(kPageHeight));
  float picture = float(double(width) / double(height));
  PageBox box;
  if (page < picture) {  // relatively wider than the page: fit the width
    box.width = kPageWidth - 2 * kMargin;
    box.height = AtLeastOne(platform::MulDiv(height, box.width, width));
    box.left = kMargin;
    box.top = (kPageHeight - box.height) / 2;
  } else {
    box.height = kPageHeight - 2 * kMargin;
    box.width = AtLeastOne(platform::MulDiv(width, box.height, height));
    box.left = (kPageWidth - box.width) / 2;
    box.top = kMargin;
  }
  return box;
}

size_t FormatDecimal(double v, char *out) { return FormatFixed(v, 4, out); }

std::string PageText(int page, int32_t width, int32_t height, int32_t xdpi, int32_t ydpi) {
  PageBox b = FitPicture(width, height);
  char wv[32], hv[32], text[1024];
  std::string image = ImagePartName(page, ImageFormat::kJpeg);
  ViewboxExtent(width, xdpi, wv);
  ViewboxExtent(height, ydpi, hv);
  int32_t right = b.left + b.width, bottom = b.top + b.height;
  int n = std::snprintf(text, sizeof text, kPageFormat, kPageWidth, kPageHeight, b.left, b.top,
                        b.left, bottom, right, bottom, right, b.top, image.c_str(), wv, hv, b.left, b.top,
                        b.width, b.height);
  return std::string(text, size_t(n));
}

std::string PageRelsText(int page) {
  char text[512];
  std::string image = ImagePartName(page, ImageFormat::kJpeg);
  int n = std::snprintf(text, sizeof text, kPageRelsFormat, image.c_str(), page - 1);
  return std::string(text, size_t(n));
}

std::string DocumentText(int count) {
  std::string text(kDocumentHead);
  text.reserve(text.size() + size_t(count) * 61 + sizeof kDocumentTail);
  for (int i = 1; i <= count; i++)
    text.append("<PageContent Source=\"/").append(PagePartName(i)).append("\"/>\n");
  return text.append(kDocumentTail);
}
