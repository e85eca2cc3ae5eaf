// Page layout and the built texts of the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "page_texts.h"
#include "xps/decimal_text.h"
#include "xps/page_geometry.h"
#include "xps/xps_internal.h"

namespace {

// Returns the text between the first `open` and the next `close` after it. When `open` is absent,
// the result names it, so a failed comparison shows which piece of markup was lost. When `close`
// is absent, find gives npos and substr runs to the end of the text.
std::string Between(const std::string &text, const std::string &open, const std::string &close) {
  size_t start = text.find(open);
  if (start == std::string::npos) return "<missing " + open + ">";
  start += open.size();
  return text.substr(start, text.find(close, start) - start);
}

// One picture and the three strings PageText must write for it. `path` and `viewport` describe the
// same box: the viewport as left, top, width and height, the path by its corners. So
// 66,10,661,1102 goes with a right edge at 66 + 661 = 727 and a bottom edge at 10 + 1102 = 1112.
struct PageCase {
  int32_t width, height, xdpi, ydpi;
  // The viewbox is pixels * 96 / dpi on each axis: 2480 pixels at 300 dpi give 793.6. Four
  // decimals serve down to 0.00005: 96 / 1920000 is just that and is written 0.0001, while 96 /
  // 1920001 falls below it and is written 0.00005.
  const char *path, *viewbox, *viewport;
};

// At 96 dpi the viewbox is the pixel size; elsewhere the picture's size in
// 1/96 inch, so readers show it whole inside the same box.
const PageCase kPages[] = {
    {1000, 1000, 96, 96, "M 10, 174 L 10,947 783,947 783,174 z", "0,0,1000,1000", "10,174,773,773"},
    {600, 1000, 96, 96, "M 66, 10 L 66,1112 727,1112 727,10 z", "0,0,600,1000", "66,10,661,1102"},
    {793, 1122, 96, 96, "M 7, 10 L 7,1112 786,1112 786,10 z", "0,0,793,1122", "7,10,779,1102"},
    {2, 1, 96, 96, "M 10, 367 L 10,754 783,754 783,367 z", "0,0,2,1", "10,367,773,387"},
    {2480, 3508, 300, 300, "M 10, 14 L 10,1107 783,1107 783,14 z", "0,0,793.6,1122.56",
     "10,14,773,1093"},
    {3000, 3000, 300, 300, "M 10, 174 L 10,947 783,947 783,174 z", "0,0,960,960", "10,174,773,773"},
    {1000, 999, 240, 240, "M 10, 175 L 10,947 783,947 783,175 z", "0,0,400,399.6", "10,175,773,772"},
    {800, 600, 72, 72, "M 10, 271 L 10,851 783,851 783,271 z", "0,0,1066.6667,800", "10,271,773,580"},
    // Non-square pixels: boxed in the physical shape, 256 x 384 units here.
    {800, 600, 300, 150, "M 29, 10 L 29,1112 764,1112 764,10 z", "0,0,256,384", "29,10,735,1102"},
    {800, 600, 150, 300, "M 10, 416 L 10,706 783,706 783,416 z", "0,0,512,192", "10,416,773,290"},
    // The thinnest pictures libjpeg takes still get a box one unit across.
    {65500, 1, 96, 96, "M 10, 560 L 10,561 783,561 783,560 z", "0,0,65500,1", "10,560,773,1"},
    {1, 65500, 96, 96, "M 396, 10 L 396,1112 397,1112 397,10 z", "0,0,1,65500", "396,10,1,1102"},
    // Extents too small for four decimals get six significant digits, never 0.
    {40, 30, 2147483647, 2147483647, "M 10, 271 L 10,851 783,851 783,271 z",
     "0,0,0.00000178814,0.0000013411", "10,271,773,580"},
    {1, 1, 2147483647, 1920000, "M 396, 10 L 396,1112 397,1112 397,10 z", "0,0,0.0000000447035,0.0001",
     "396,10,1,1102"},
    {1, 1, 1920001, 96, "M 396, 10 L 396,1112 397,1112 397,10 z", "0,0,0.00005,1", "396,10,1,1102"},
};

TEST(PageText, PlacesThePictureInItsBox) {
  for (const PageCase &c : kPages) {
    std::string text = PageText(1, c.width, c.height, c.xdpi, c.ydpi);
    // All cases share the checks below, so a failure needs the picture's size and resolution to
    // tell which one it was.
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" +
                 std::to_string(c.xdpi));
    EXPECT_EQ(Between(text, "<Path Data=\"", "\""), c.path);
    EXPECT_EQ(Between(text, "Viewbox=\"", "\""), c.viewbox);
    // The opening string includes the equals sign and quote, so the search passes over
    // ViewportUnits, which comes earlier in the markup.
    EXPECT_EQ(Between(text, "Viewport=\"", "\""), c.viewport);
  }
}

// Compares the whole page, including spaces, attribute order and line ends, which the searches
// above can't see. Page number 12 appears only in the image's name. The 773-unit square leaves
// 1122 - 773 = 349 units of height, and half of that, cut to 174, is the top edge.
TEST(PageText, IsExactMarkup) {
  EXPECT_EQ(PageText(12, 1000, 1000, 96, 96),
            "<FixedPage Width=\"793\" Height=\"1122\" "
            "xmlns=\"http://schemas.microsoft.com/xps/2005/06\" xml:lang=\"und\">\n"
            "<Path Data=\"M 10, 174 L 10,947 783,947 783,174 z\">\n"
            "<Path.Fill>\n"
            "<ImageBrush ImageSource=\"/Documents/1/Resources/Images/12.JPG\" "
            "Viewbox=\"0,0,1000,1000\" TileMode=\"None\" ViewboxUnits=\"Absolute\" "
            "ViewportUnits=\"Absolute\" Viewport=\"10,174,773,773\"/>\n"
            "</Path.Fill>\n"
            "</Path>\n"
            "</FixedPage>\n");
}

// A page of its picture's size keeps to the longest side any page may have,
// in the picture's shape.
TEST(LayOutPage, APicturePageKeepsToTheLongestSide) {
  XpsOptions o;
  o.pagePerPicture = true;
  ImageHeader h;
  h.width = 65500, h.height = 10, h.xdpi = h.ydpi = 1;  // 6,288,000 x 960 units
  // Both sides shrink by one factor: the width comes down to kMaxLength, and the 960 units of
  // height come down with it to 15.
  PageLayout page = LayOutPage(h, o);
  EXPECT_EQ(page.pageWidth, kMaxLength);
  EXPECT_EQ(page.pageHeight, 15);
  // The box is as large as the page itself, without the 10-unit margin that pictures keep on a 793
  // x 1122 page.
  EXPECT_EQ(page.box.width, kMaxLength);
  EXPECT_EQ(page.box.height, 15);
  // Now the height is the side over the limit, so the width has to follow it, from 1000 units to
  // 763.
  h.width = 1000, h.height = 65500, h.xdpi = 96, h.ydpi = 48;  // 1000 x 131,000 units
  page = LayOutPage(h, o);
  EXPECT_EQ(page.pageWidth, 763);
  EXPECT_EQ(page.pageHeight, kMaxLength);
}

TEST(FitPicture, DegenerateSizesFollowTheArithmetic) {
  PageBox empty = FitPicture(0, 0);  // NaN ratio: height fitted, MulDiv's -1 raised to one unit
  // A box one unit wide leaves 793 - 1 = 792 units, half on either side.
  EXPECT_EQ(empty.left, 396);
  EXPECT_EQ(empty.top, 10);
  EXPECT_EQ(empty.width, 1);
  EXPECT_EQ(empty.height, 1102);
  PageBox line = FitPicture(5, 0);  // infinite ratio: width fitted
  EXPECT_EQ(line.left, 10);
  EXPECT_EQ(line.width, 773);
}

TEST(FormatFixed, FourDecimalsAtMostNoTrailingZeros) {
  const struct {
    double value;
    const char *text;
  } cases[] = {{0, "0"},           {1000, "1000"},     {1066.666666, "1066.6667"},
               {793.6, "793.6"},   {1122.56, "1122.56"}, {0.00004, "0"},
               {0.00005, "0.0001"}, {9.99996, "10"},    {65535.0 * 96 / 1, "6291360"}};
  for (const auto &c : cases) {
    char out[32];
    size_t n = FormatFixed(c.value, 4, out);
    EXPECT_EQ(std::string(out, n), c.text) << c.value;
  }
}

TEST(DocumentText, ListsPagesInOrder) {
  std::string empty = DocumentText(0);
  // The size is checked apart from the text, so a stray or lost byte also shows up as a plain
  // number. With no pages the document still has its opening and closing tags.
  EXPECT_EQ(empty.size(), 121u);
  EXPECT_EQ(empty,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n"
            "</FixedDocument>\n");
  std::string ten = DocumentText(10);
  size_t at = 0;
  for (int i = 1; i <= 10; i++) {
    std::string line = "<PageContent Source=\"/Documents/1/Pages/" + std::to_string(i) + ".fpage\"/>\n";
    // Each search starts where the last match ended, so an entry that stands before its
    // predecessor is not found. Ten pages take the numbering into two digits.
    size_t found = ten.find(line, at);
    // This has to stop the test, since npos plus the line's length would give a meaningless place
    // to go on from.
    ASSERT_NE(found, std::string::npos) << i;
    at = found + line.size();
  }
  // Nothing but the closing tag may follow the tenth entry.
  EXPECT_EQ(ten.substr(at), "</FixedDocument>\n");
}

// Pages and images count from 1 but identifiers from 0, so page 10 refers to 10.JPG as R9. The
// text ends without a line end after the closing tag, unlike DocumentText.
TEST(PageRelsText, CountsIdentifiersFromZero) {
  EXPECT_EQ(PageRelsText(10),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
            "<Relationship Target=\"/Documents/1/Resources/Images/10.JPG\" Id=\"R9\" "
            "Type=\"http://schemas.microsoft.com/xps/2005/06/required-resource\"/>\n"
            "</Relationships>");
}

// A grid page that shows a picture stored once in several cells relates it
// once: a second relationship to the same part is an error to a strict
// package reader.
TEST(PageRelsText, ListsAPictureShownTwiceOnce) {
  ImageHeader jpeg, png;
  png.format = ImageFormat::kPng;
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";
  auto rel = [](const std::string &part, int id) {
    return "<Relationship Target=\"/Documents/1/Resources/Images/" + part + "\" Id=\"R" +
           std::to_string(id) + "\" Type=\"http://schemas.microsoft.com/xps/2005/06/required-resource\"/>\n";
  };
  const struct {
    std::vector<PageCell> cells;
    std::string want;
  } cases[] = {
      {{{3, &jpeg}, {3, &jpeg}}, rel("3.JPG", 2)},
      {{{3, &jpeg}, {5, &png}, {3, &jpeg}, {5, &png}}, rel("3.JPG", 2) + rel("5.PNG", 4)},
      {{{7, &jpeg}, {2, &jpeg}, {2, &jpeg}, {7, &jpeg}}, rel("7.JPG", 6) + rel("2.JPG", 1)},
  };
  for (const auto &c : cases) EXPECT_EQ(PageRelsText(c.cells), head + c.want + "</Relationships>");
}

}  // namespace

namespace {

struct FitCase {
  int32_t width, height, dpi;
  int orientation;
};

// Smaller and larger than an A4 page at their resolutions, upright and turned.
const FitCase kFitCases[] = {
    {480, 300, 96, 1}, {300, 480, 96, 6}, {480, 300, 30, 1}, {4000, 100, 96, 1}, {100, 4000, 96, 8},
};

ImageHeader FitHeader(const FitCase &c) {
  ImageHeader h;
  h.width = c.width, h.height = c.height, h.xdpi = h.ydpi = c.dpi, h.orientation = c.orientation;
  return h;
}

bool Covers(const PageBox &outer, const PageBox &inner) {
  return outer.left <= inner.left && outer.top <= inner.top &&
         outer.left + outer.width >= inner.left + inner.width &&
         outer.top + outer.height >= inner.top + inner.height;
}

// What every mode promises of the box it gives inside `area`, and that what
// is shown is that box cut to `clip`.
void ExpectFit(const PageLayout &got, const PageLayout &into, const PageBox &area, const PageBox &clip,
               const ImageHeader &h, const XpsOptions &o, const std::string &where) {
  bool turned = ShownOrientation(h, o) >= 5;
  double w = double(turned ? h.height : h.width) * 96 / h.xdpi;
  double ht = double(turned ? h.width : h.height) * 96 / h.ydpi;
  const PageBox &b = got.box;
  switch (o.fit) {
    case FitMode::kExact:
      EXPECT_TRUE(b.left == area.left && b.top == area.top && b.width == area.width &&
                  b.height == area.height) << where;
      break;
    case FitMode::kFill:
      EXPECT_TRUE(Covers(b, area)) << where;
      EXPECT_TRUE(std::abs(b.width - area.width) <= 1 || std::abs(b.height - area.height) <= 1) << where;
      EXPECT_NEAR(double(b.width) / b.height, w / ht, 2.0 / std::min(b.width, b.height) * w / ht) << where;
      EXPECT_LE(std::abs(2 * (b.left - area.left) + b.width - area.width), 1) << where;
      EXPECT_LE(std::abs(2 * (b.top - area.top) + b.height - area.height), 1) << where;
      break;
    case FitMode::kEnlarge:
      if (w <= area.width && ht <= area.height) {
        EXPECT_TRUE(b.left == into.box.left && b.top == into.box.top && b.width == into.box.width &&
                    b.height == into.box.height) << where;
      } else {
        EXPECT_EQ(b.width, std::lround(w)) << where;
        EXPECT_EQ(b.height, std::lround(ht)) << where;
      }
      break;
    default: break;
  }
  PageBox s = got.shown;
  EXPECT_TRUE(Covers(clip, s) && Covers(b, s)) << where;
  EXPECT_EQ(s.width, std::min(b.left + b.width, clip.left + clip.width) - std::max(b.left, clip.left))
      << where;
  EXPECT_EQ(s.height, std::min(b.top + b.height, clip.top + clip.height) - std::max(b.top, clip.top))
      << where;
}

}  // namespace

TEST(FitModes, EachModeKeepsItsPromiseOnPagesAndInCells) {
  const FitMode kModes[] = {FitMode::kFill, FitMode::kExact, FitMode::kEnlarge};
  for (const FitCase &c : kFitCases)
    for (FitMode mode : kModes)
      for (int page = 0; page < 3; page++) {
        XpsOptions o;
        if (page == 1) std::swap(o.pageWidth, o.pageHeight);
        if (page == 2) o.columns = 3, o.rows = 2, o.gap = 15;
        ImageHeader h = FitHeader(c);
        std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) + "@" +
                            std::to_string(c.dpi) + " o" + std::to_string(c.orientation) + " mode " +
                            std::to_string(int(mode)) + " page " + std::to_string(page);
        XpsOptions into = o;
        o.fit = mode;
        if (page < 2) {
          PageBox area{o.margin, o.margin, o.pageWidth - 2 * o.margin, o.pageHeight - 2 * o.margin};
          ExpectFit(LayOutPage(h, o), LayOutPage(h, into), area, PageBox{0, 0, o.pageWidth, o.pageHeight},
                    h, o, where);
        } else {
          PageBox cell = CellBox(o, 4);
          ExpectFit(LayOutCell(h, o, cell), LayOutCell(h, into, cell), cell, cell, h, o, where);
        }
      }
}

// A picture cut off by the page shows the part of it the box leaves on the
// page: the viewbox is that part in whole pixels (libgxps would crop a part
// between pixels short), centred on the picture as the box is on the page,
// and in the stored picture's axes for a turned one.
TEST(FitModes, TheViewboxIsThePartOnThePage) {
  XpsOptions o;
  o.fit = FitMode::kFill;
  ImageHeader h;
  h.width = 800, h.height = 600;  // 96 dpi: covers the page at 1469 x 1102, 431.86 px shown
  std::string text = PageText(1, std::vector<PageCell>{PageCell{1, &h}}, o);
  EXPECT_EQ(Between(text, "Viewbox=\"", "\""), "184,0,432,600");
  EXPECT_EQ(Between(text, "Viewport=\"", "\""), "0,10,793,1102");
  h.width = 600, h.height = 800, h.orientation = 6;  // the same picture, stored turned
  text = PageText(1, std::vector<PageCell>{PageCell{1, &h}}, o);
  EXPECT_EQ(Between(text, "Viewbox=\"", "\""), "0,184,600,432");
  EXPECT_EQ(Between(text, "Viewport=\"", "\""), "0,0,1102,793");
  // Nothing cut off: the whole picture, as into gives it.
  o.fit = FitMode::kExact;
  EXPECT_EQ(Between(PageText(1, std::vector<PageCell>{PageCell{1, &h}}, o), "Viewbox=\"", "\""),
            "0,0,600,800");
}
