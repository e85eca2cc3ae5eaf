// PNG pictures of every kind and JPEG pictures in one document, through
// xpshost: each picture stored unchanged under the part name of its format,
// the content types naming PNG, and every page drawn in its box by both
// readers, the inside in the picture's own colour.
#include <gtest/gtest.h>

#include <vector>

#include "files.h"
#include "fixed_parts_fixture.h"
#include "jpeg_fixture.h"
#include "package_reader.h"
#include "page_texts.h"
#include "png_pages.h"
#include "raster.h"
#include "run_command.h"
#include "xps/xps_internal.h"

namespace {

struct Page {
  std::string name, bytes;
  ImageHeader header;     // what the page must be laid out from
  unsigned char inside[3];
  bool squarePixels;      // libgxps sizes it as MuPDF does
};

// MuPDF's resolution for the pHYs values the PNG pages use.
int32_t PngDpi(const PngSpec &s) {
  if (s.physUnit != PNG_RESOLUTION_METER) return 96;
  switch (s.pixelsPerMetre) {
    case 2835: return 72;
    case 11811: return 300;
    default: return 96;  // none, or 3780
  }
}

Page FromPng(const PngPage &png) {
  Page p{png.name, MakePng(png.spec), ImageHeader(), {}, png.squarePixels};
  p.header.format = ImageFormat::kPng;
  p.header.width = png.spec.width, p.header.height = png.spec.height;
  p.header.xdpi = p.header.ydpi = PngDpi(png.spec);
  std::copy(png.inside, png.inside + 3, p.inside);
  return p;
}

// A framed JPEG of 600 x 300 pixels at 72 dpi (gray) or 96 dpi (colour).
Page Jpeg(int components) {
  JpegSpec spec;
  spec.width = 600, spec.height = 300;
  spec.components = components;
  spec.content = JpegContent::kFramed;
  spec.frameWidth = 12;
  spec.jfifUnit = 1;
  spec.jfifX = spec.jfifY = components == 1 ? 72 : 96;
  Page p{components == 1 ? "gray JPEG" : "colour JPEG", MakeJpeg(spec), ImageHeader(), {}, true};
  p.header.width = spec.width, p.header.height = spec.height;
  p.header.xdpi = p.header.ydpi = spec.jfifX;
  for (int c = 0; c < 3; c++) p.inside[c] = spec.fill[components == 1 ? 0 : c];
  return p;
}

// The same file with its pHYs moved behind the image data, where MuPDF
// still reads it and libgxps no longer does.
std::string PhysAfterImageData(const std::string &png) {
  size_t phys = png.find("pHYs") - 4, iend = png.rfind("IEND") - 4;
  std::string chunk = png.substr(phys, 4 + 4 + 9 + 4);
  std::string moved = png.substr(0, phys) + png.substr(phys + chunk.size());
  return moved.insert(iend - chunk.size(), chunk);
}

// JPEG pages first, between and last, the PNG pages in two runs.
std::vector<Page> MixedPages() {
  const std::vector<PngPage> &pngs = FramedPngs();
  std::vector<Page> pages = {Jpeg(3)};
  for (size_t i = 0; i < pngs.size(); i++) {
    if (i == pngs.size() / 2) pages.push_back(Jpeg(1));
    pages.push_back(FromPng(pngs[i]));
  }
  pages.push_back(Jpeg(3));
  for (const PngPage &png : pngs)
    if (png.spec.pixelsPerMetre == 11811 && png.spec.colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
      Page late = FromPng(png);
      late.name += ", pHYs after IDAT";
      late.bytes = PhysAfterImageData(late.bytes);
      late.squarePixels = false;  // libgxps takes it at 96 dpi
      pages.push_back(late);
    }
  return pages;
}

class PngPages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    pages_ = MixedPages();
    std::string command = TOXPS_XPSHOST " convert " + ShellQuote(Document());
    for (size_t i = 0; i < pages_.size(); i++) {
      std::string name = *dir_ / ("p" + std::to_string(i + 1) +
                                  (pages_[i].header.format == ImageFormat::kPng ? ".png" : ".jpg"));
      WriteFileBytes(name, pages_[i].bytes);
      command += " " + ShellQuote(name);
    }
    CommandResult r = RunCommand(command);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no warning for any of these pictures";
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Document() { return *dir_ / "mixed.xps"; }

  // The picture in its box, and its inside in its colour (JPEG's within its loss).
  static void ExpectPage(const Raster &drawn, size_t i, const std::string &reader) {
    const Page &p = pages_[i];
    std::string where = reader + " page " + std::to_string(i + 1) + ", " + p.name;
    Box box = ExpectFramedPicture(drawn, FitPicture(p.header.width, p.header.height), where);
    const unsigned char *middle = drawn.At((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    EXPECT_LE(ColourDistance(middle, p.inside), 8)
        << where << ": the inside is " << int(middle[0]) << "," << int(middle[1]) << ","
        << int(middle[2]);
  }

  static ScratchDir *dir_;
  static std::vector<Page> pages_;
};

ScratchDir *PngPages::dir_ = nullptr;
std::vector<Page> PngPages::pages_;

TEST_F(PngPages, EachPictureIsStoredUnderItsFormatsName) {
  const int n = int(pages_.size());
  std::vector<PackageEntry> e = ReadPackage(Document());
  ASSERT_EQ(e.size(), size_t(8 + 3 * n));
  ExpectFixedParts(e, true);
  EXPECT_EQ(e[7].data, DocumentText(n));
  for (int i = 1; i <= n; i++) {
    const Page &p = pages_[size_t(i - 1)];
    SCOPED_TRACE("page " + std::to_string(i) + ", " + p.name);
    bool png = p.header.format == ImageFormat::kPng;
    const PackageEntry &image = e[size_t(7 + i)], &rels = e[size_t(7 + n + i)],
                       &page = e[size_t(7 + 2 * n + i)];
    EXPECT_EQ(image.name, "Documents/1/Resources/Images/" + std::to_string(i) + (png ? ".PNG" : ".JPG"));
    EXPECT_TRUE(image.data == p.bytes) << "stored unchanged";
    EXPECT_EQ(image.method, kStored);
    EXPECT_EQ(rels.data, PageRelsText(i, p.header.format));
    EXPECT_EQ(page.data, PageText(i, p.header, XpsOptions()));
  }
}

TEST_F(PngPages, MupdfShowsEveryPictureInItsBox) {
  for (size_t i = 0; i < pages_.size(); i++) {
    Raster drawn;
    ASSERT_TRUE(DrawWithMupdf(Document(), int(i + 1), dir_->path(), drawn));
    ExpectPage(drawn, i, "mutool");
  }
}

TEST_F(PngPages, LibgxpsShowsEveryPictureWithSquarePixelsInItsBox) {
  std::vector<Raster> drawn;
  ASSERT_TRUE(DrawWithLibgxps(Document(), int(pages_.size()), dir_->path(), drawn));
  for (size_t i = 0; i < pages_.size(); i++)
    if (pages_[i].squarePixels) ExpectPage(drawn[i], i, "xpstopng");
}

}  // namespace
