// TIFF pages in documents: a table of TIFF kinds made with libtiff, each
// page drawn upright in its box by MuPDF and by libgxps; every page of a
// multi-page file in file order among the other pictures; each part the file
// itself or a container holding the source page's raw strips; refusals that
// name page and file and leave nothing behind.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>

#include "decoded_reference.h"
#include "files.h"
#include "jpeg_fixture.h"
#include "package_reader.h"
#include "raster.h"
#include "run_command.h"
#include "tiff_fixture.h"
#include "writer/writer.h"
#include "xps/page_geometry.h"
#include "xps/xps_internal.h"

namespace {

// Upright, landscape, with a dark frame and four quarters of their own.
const uint32_t kWidth = 240, kHeight = 150, kFrame = 12;

// Picks both what Samples stores and what ExpectQuarters looks for, so a kind's fill must suit its
// sample count and depth. The palette kinds use the gray fills: their samples are palette indexes,
// and the drawn colour is expected to be the gray of the same level.
enum class Fill { kColour, kCmyk, kGray, kGray4, kBilevel };

// The quarters' colours in RGB, and the gray levels of the gray kinds.
const unsigned char kQuarters[4][3] = {{200, 40, 40}, {40, 160, 60}, {40, 70, 200}, {230, 200, 40}};
// Each level is a multiple of 17, so the 4-bit kinds hold it without loss: 170 is stored as 10,
// and 10 * 17 is 170 again.
const uint32_t kGrays[4] = {170, 119, 68, 221};

// Where the upright pixel (u, v) is stored under each orientation.
void StoredAt(int tag, uint32_t u, uint32_t v, uint32_t *sx, uint32_t *sy) {
  // These are the upright sizes. Tags 5 to 8 swap the axes, so there sx stays below kHeight and sy
  // below kWidth. With tag 6 the upright corner (0, 0) is stored at (0, 239), the bottom left of a
  // picture 150 wide and 240 high.
  const uint32_t W = kWidth, H = kHeight;
  switch (tag) {
    case 2: *sx = W - 1 - u, *sy = v; break;
    case 3: *sx = W - 1 - u, *sy = H - 1 - v; break;
    case 4: *sx = u, *sy = H - 1 - v; break;
    case 5: *sx = v, *sy = u; break;
    case 6: *sx = v, *sy = W - 1 - u; break;
    case 7: *sx = H - 1 - v, *sy = W - 1 - u; break;
    case 8: *sx = H - 1 - v, *sy = u; break;
    default: *sx = u, *sy = v;
  }
}

// The samples of the upright pixel (u, v) for a kind.
std::vector<uint32_t> Samples(Fill fill, uint32_t u, uint32_t v, uint16_t samples) {
  bool frame = u < kFrame || v < kFrame || u >= kWidth - kFrame || v >= kHeight - kFrame;
  // Quarters count left to right, then down: (130, 80) is right of 120 and below 75, so it gives 2
  // + 1 = 3, the last row of kQuarters.
  int q = (v >= kHeight / 2) * 2 + (u >= kWidth / 2);
  std::vector<uint32_t> s(samples, 255);  // alpha, where there is one, opaque
  switch (fill) {
    case Fill::kColour:
      for (int c = 0; c < 3; c++) s[size_t(c)] = frame ? 20 : kQuarters[q][c];
      break;
    case Fill::kCmyk:
      // Each ink is the complement of its RGB channel and black stays 0, so the first quarter
      // (200, 40, 40) is stored as (55, 215, 215, 0). That lets ExpectQuarters compare CMYK pages
      // with the same RGB table.
      for (int c = 0; c < 3; c++) s[size_t(c)] = 255 - (frame ? 20u : kQuarters[q][c]);
      s[3] = 0;
      break;
    // The 16-bit kinds get this same 8-bit level, because the depth is not passed in here.
    case Fill::kGray: s[0] = frame ? 20 : kGrays[q]; break;
    // The frame's 1 stands for 17 of 255, close to the 20 of the other gray frames.
    case Fill::kGray4: s[0] = frame ? 1 : kGrays[q] / 17; break;
    // One black quarter out of four is enough to tell all eight orientations apart only together
    // with the frame's unequal sides; it merges with the frame at the top left.
    case Fill::kBilevel: s[0] = frame || q == 0 ? 1 : 0; break;  // 1 is black where white is 0
  }
  return s;
}

// The spec carries no size or pixels until Framed adds them. The name is more than a label for
// messages: SetUpTestSuite also reads the byte order from it.
struct Kind {
  std::string name;
  TiffSpec spec;
  Fill fill;
};

// Works on a copy, so the kinds in a list stay without pixels and can be framed again for another
// file.
TiffSpec Framed(const Kind &k) {
  TiffSpec s = k.spec;
  // An orientation of 0 is laid out like 1, upright.
  int tag = s.orientation ? s.orientation : 1;
  bool turned = tag >= 5;
  s.width = turned ? kHeight : kWidth;
  s.height = turned ? kWidth : kHeight;
  // One element per sample at every depth, interleaved by pixel in stored rows.
  s.pixels.assign(size_t(s.width) * s.height * s.samples, 0);
  for (uint32_t v = 0; v < kHeight; v++)
    for (uint32_t u = 0; u < kWidth; u++) {
      uint32_t sx, sy;
      StoredAt(tag, u, v, &sx, &sy);
      std::vector<uint32_t> p = Samples(k.fill, u, v, s.samples);
      // Under tag 6 with three samples, upright (0, 0) lands at stored (0, 239) in rows of 150, so
      // its first sample is element (239 * 150 + 0) * 3 = 107550.
      for (uint16_t c = 0; c < s.samples; c++)
        s.pixels[(size_t(sy) * s.width + sx) * s.samples + c] = p[c];
    }
  return s;
}

// The numbers are the values of the TIFF tags themselves. The change runs last, so it can override
// anything set here, the 96 by 96 resolution included.
TiffSpec Spec(uint16_t samples, uint16_t bits, uint16_t photometric, uint16_t compression,
              std::function<void(TiffSpec &)> change = nullptr) {
  TiffSpec s;
  s.samples = samples;
  s.bits = bits;
  s.photometric = photometric;
  s.compression = compression;
  s.xres = s.yres = 96;
  if (change) change(s);
  return s;
}

// A palette of grays, index for index as the fixture's own, each stored as `stored` gives it.
TiffSpec GrayMap(TiffSpec s, uint16_t (*stored)(uint16_t gray)) {
  int scale = 255 / ((1 << s.bits) - 1);
  for (int c = 0; c < 3; c++)
    for (int i = 0; i < 1 << s.bits; i++) s.colourMap.push_back(stored(uint16_t(std::min(255, i * scale))));
  return s;
}

std::vector<Kind> Kinds() {
  std::vector<Kind> k = {
      {"bilevel none", Spec(1, 1, 0, 1), Fill::kBilevel},
      {"bilevel G3", Spec(1, 1, 0, 3), Fill::kBilevel},
      {"bilevel G3 2-D fill order 2", Spec(1, 1, 0, 3, [](TiffSpec &s) { s.g3options = 1, s.fillOrder = 2; }),
       Fill::kBilevel},
      {"bilevel G4", Spec(1, 1, 0, 4), Fill::kBilevel},
      {"bilevel G4 fill order 2", Spec(1, 1, 0, 4, [](TiffSpec &s) { s.fillOrder = 2; }), Fill::kBilevel},
      {"bilevel PackBits", Spec(1, 1, 0, 32773), Fill::kBilevel},
      {"bilevel PackBits fill order 2", Spec(1, 1, 0, 32773, [](TiffSpec &s) { s.fillOrder = 2; }),
       Fill::kBilevel},
      {"bilevel CCITT RLE", Spec(1, 1, 0, 2), Fill::kBilevel},
      {"gray 8 LZW", Spec(1, 8, 1, 5), Fill::kGray},
      {"gray 8 Deflate predictor 2", Spec(1, 8, 1, 8, [](TiffSpec &s) { s.predictor = 2; }), Fill::kGray},
      {"gray 16 LZW", Spec(1, 16, 1, 5), Fill::kGray},
      {"gray 16 Deflate", Spec(1, 16, 1, 32946), Fill::kGray},
      {"gray 4 PackBits", Spec(1, 4, 1, 32773), Fill::kGray4},
      {"palette 8", Spec(1, 8, 3, 1), Fill::kGray},
      {"palette 4 LZW", Spec(1, 4, 3, 5), Fill::kGray4},
      {"RGB none", Spec(3, 8, 2, 1), Fill::kColour},
      {"RGB LZW predictor 2", Spec(3, 8, 2, 5, [](TiffSpec &s) { s.predictor = 2; }), Fill::kColour},
      {"RGB JPEG", Spec(3, 8, 6, 7), Fill::kColour},
      {"CMYK", Spec(4, 8, 5, 8), Fill::kCmyk},
      {"RGB with alpha", Spec(4, 8, 2, 5, [](TiffSpec &s) { s.extraSamples = 2; }), Fill::kColour},
      {"resolution in inches", Spec(3, 8, 2, 5, [](TiffSpec &s) { s.xres = s.yres = 150; }), Fill::kColour},
      {"resolution in centimetres", Spec(3, 8, 2, 5, [](TiffSpec &s) { s.xres = s.yres = 50, s.unit = 3; }),
       Fill::kColour},
      {"resolution without a unit", Spec(3, 8, 2, 5, [](TiffSpec &s) { s.xres = s.yres = 200, s.unit = -1; }),
       Fill::kColour},
      {"no resolution", Spec(3, 8, 2, 5, [](TiffSpec &s) { s.xres = s.yres = -1; }), Fill::kColour},
      {"resolutions of their own", Spec(3, 8, 2, 5, [](TiffSpec &s) { s.xres = 144, s.yres = 72; }),
       Fill::kColour},
  };
  for (uint16_t o = 1; o <= 8; o++)
    k.push_back({"orientation " + std::to_string(o), Spec(3, 8, 2, 5, [o](TiffSpec &s) { s.orientation = o; }),
                 Fill::kColour});
  k.push_back({"gray 16 LZW big-endian", Spec(1, 16, 1, 5), Fill::kGray});
  k.push_back({"gray JPEG", Spec(1, 8, 1, 7), Fill::kGray});
  k.push_back({"CMYK JPEG", Spec(4, 8, 5, 7), Fill::kCmyk});
  k.push_back({"RGB Deflate predictor 2 big-endian", Spec(3, 8, 2, 8, [](TiffSpec &s) { s.predictor = 2; }),
               Fill::kColour});
  // Colour maps MuPDF reads otherwise than libtiff, restated in the part.
  k.push_back({"palette 8 map of value x 256", GrayMap(Spec(1, 8, 3, 5), [](uint16_t g) { return uint16_t(g * 256); }),
               Fill::kGray});
  k.push_back({"palette 8 map of 16-bit colours",
               GrayMap(Spec(1, 8, 3, 1), [](uint16_t g) { return uint16_t(g * 256 + (g ^ 0x5A)); }), Fill::kGray});
  k.push_back({"palette 4 map of 8-bit values big-endian", GrayMap(Spec(1, 4, 3, 5), [](uint16_t g) { return g; }),
               Fill::kGray4});
  // Tiled kinds both readers draw as they are, in tiles that do not divide the page.
  auto tiled = [](uint16_t samples, uint16_t photometric, uint16_t compression, uint32_t tile) {
    return Spec(samples, 8, photometric, compression, [=](TiffSpec &s) { s.tile = tile; });
  };
  k.push_back({"tiled gray none", tiled(1, 1, 1, 32), Fill::kGray});
  k.push_back({"tiled gray LZW", tiled(1, 1, 5, 64), Fill::kGray});
  k.push_back({"tiled gray JPEG", tiled(1, 1, 7, 32), Fill::kGray});
  k.push_back({"tiled RGB none big-endian", tiled(3, 2, 1, 64), Fill::kColour});
  k.push_back({"tiled RGB LZW", tiled(3, 2, 5, 32), Fill::kColour});
  k.push_back({"tiled RGB Deflate", tiled(3, 2, 8, 32), Fill::kColour});
  k.push_back({"tiled RGB Deflate big-endian", tiled(3, 2, 8, 64), Fill::kColour});
  k.push_back({"tiled RGB JPEG", tiled(3, 6, 7, 64), Fill::kColour});
  return k;
}

// The upright picture at the kind's resolution, as the layout sees it.
ImageHeader Upright(const Kind &k, int32_t xdpi, int32_t ydpi) {
  ImageHeader h;
  h.format = ImageFormat::kTiff;
  h.width = int32_t(kWidth), h.height = int32_t(kHeight);
  bool turned = k.spec.orientation >= 5;
  // In a turned picture the stored x axis runs down the upright page, so the two resolutions
  // change places along with the sides.
  h.xdpi = turned ? ydpi : xdpi;
  h.ydpi = turned ? xdpi : ydpi;
  return h;
}

// MuPDF's reading of the fixtures' resolutions.
void KindDpi(const Kind &k, int32_t *x, int32_t *y) {
  const TiffSpec &s = k.spec;
  *x = *y = 96;
  // Either resolution being absent (-1 in the fixtures) or a unit of 1 leaves both at 96. A
  // missing unit, -1, passes on and counts as inches, so 200 means 200 dpi.
  if (s.xres <= 0 || s.yres <= 0 || s.unit == 1) return;
  // Hundredths of an inch factor keep the sum in integers: 50 per centimetre gives 50 * 254 / 100
  // = 127 dpi.
  int32_t f = s.unit == 3 ? 254 : 100;
  *x = int32_t(s.xres) * f / 100;
  *y = int32_t(s.yres) * f / 100;
}

void ExpectQuarters(const Raster &drawn, const Box &box, Fill fill, const std::string &where) {
  // The box's right and bottom edges belong to it, hence the 1 added.
  int w = box.right - box.left + 1, h = box.bottom - box.top + 1;
  for (int q = 0; q < 4; q++) {
    // Reads the middle of each quarter, far from the frame and the seams, so blended edge pixels
    // do not count. In a box 240 by 150 the columns are 60 and 180 and the rows 37 and 112.
    const unsigned char *got = drawn.At(box.left + w / 4 + q % 2 * w / 2, box.top + h / 4 + q / 2 * h / 2);
    unsigned char want[3];
    for (int c = 0; c < 3; c++) {
      if (fill == Fill::kColour || fill == Fill::kCmyk) want[c] = kQuarters[q][c];
      else if (fill == Fill::kBilevel) want[c] = q == 0 ? 0 : 255;
      else want[c] = (unsigned char)kGrays[q];
    }
    int tolerance = fill == Fill::kCmyk ? 40 : 24;  // the readers' CMYK conversions differ a little
    // A failed quarter does not end the loop, so one run reports all that are wrong, which helps
    // to tell a turned picture from a wrong colour.
    EXPECT_LE(ColourDistance(got, want), tolerance)
        << where << ": quarter " << q << " is " << int(got[0]) << "," << int(got[1]) << ","
        << int(got[2]);
  }
}

class TiffPages : public testing::Test {
 protected:
  // One document of every kind, each a file of its own, then a three-page
  // file of mixed kinds and a BigTIFF, at their own sizes on A4.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    kinds_ = Kinds();
    for (const Kind &k : kinds_) {
      sources_.push_back(*dir_ / ("kind-" + std::to_string(sources_.size() + 1) + ".tif"));
      bool bigEndian = k.name.find("G4 fill") != std::string::npos ||
                       k.name.find("big-endian") != std::string::npos;
      WriteFileBytes(sources_.back(), MakeTiff({Framed(k)}, bigEndian));
    }
    mixed_ = {kinds_[3], kinds_[17], kinds_[13]};
    std::vector<TiffSpec> three;
    for (const Kind &k : mixed_) three.push_back(Framed(k));
    sources_.push_back(*dir_ / "three.tif");
    WriteFileBytes(sources_.back(), MakeTiff(three, true));
    sources_.push_back(*dir_ / "big.tif");
    WriteFileBytes(sources_.back(), MakeTiff({Framed(kinds_[16])}, false, true));
    sources_.push_back(*dir_ / "old-jpeg.tif");
    WriteFileBytes(sources_.back(), WrapAsOldJpeg(FramedJpeg(), kWidth, kHeight, true));
    sources_.push_back(*dir_ / "old-jpeg-marked-rgb.tif");
    WriteFileBytes(sources_.back(), WrapAsOldJpeg(FramedJpeg(), kWidth, kHeight, true, PHOTOMETRIC_RGB));
    options_.fit = FitMode::kShrink;
    XpsError error;
    ASSERT_TRUE(WriteXpsPackage(Document(), sources_, options_, XpsContext(), &error)) << error.Text();
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Document() { return *dir_ / "kinds.xps"; }

  // The kinds in page order: one a file, the three pages, the BigTIFF, the
  // old-style JPEGs (YCbCr, and marked RGB).
  static std::vector<Kind> PageKinds() {
    std::vector<Kind> pages = kinds_;
    pages.insert(pages.end(), mixed_.begin(), mixed_.end());
    pages.push_back(kinds_[16]);
    pages.push_back(Kind{"old-style JPEG", Spec(3, 8, 6, 6), Fill::kColour});
    pages.push_back(Kind{"old-style JPEG marked RGB", Spec(3, 8, 2, 6), Fill::kColour});
    return pages;
  }

  // The framed picture as a JPEG stream, for the old-style JPEG page.
  static std::string FramedJpeg() {
    JpegSpec spec;
    spec.width = int(kWidth), spec.height = int(kHeight), spec.quality = 95;
    for (uint32_t v = 0; v < kHeight; v++)
      for (uint32_t u = 0; u < kWidth; u++)
        for (uint32_t c : Samples(Fill::kColour, u, v, 3)) spec.pixels.push_back((unsigned char)c);
    return MakeJpeg(spec);
  }

  static ScratchDir *dir_;
  static std::vector<Kind> kinds_, mixed_;
  static SourceList sources_;
  static XpsOptions options_;
};

ScratchDir *TiffPages::dir_ = nullptr;
std::vector<Kind> TiffPages::kinds_, TiffPages::mixed_;
SourceList TiffPages::sources_;
XpsOptions TiffPages::options_;

TEST_F(TiffPages, EachKindIsDrawnUprightInItsBoxByBothReaders) {
  std::vector<Kind> pages = PageKinds();
  std::vector<Raster> gxps;
  // libgxps draws the whole document in one call, while MuPDF is called below for one page at a
  // time, counted from 1.
  ASSERT_TRUE(DrawWithLibgxps(Document(), int(pages.size()), dir_->path(), gxps));
  for (size_t i = 0; i < pages.size(); i++) {
    const Kind &k = pages[i];
    int32_t x, y;
    KindDpi(k, &x, &y);
    // The expected box comes from the kind's own description, not from reading the TIFF, so a
    // resolution or orientation misread by the writer shows up as a box in the wrong place.
    PageLayout want = LayOutPage(Upright(k, x, y), options_);
    Raster mupdf;
    ASSERT_TRUE(DrawWithMupdf(Document(), int(i + 1), dir_->path(), mupdf));
    const Raster *drawn[2] = {&mupdf, &gxps[i]};
    for (int r = 0; r < 2; r++) {
      std::string where = std::string(r ? "libgxps" : "MuPDF") + ", page " + std::to_string(i + 1) +
                          ", " + k.name;
      // The quarters are then sought in the box this returns, the one for the drawn picture,
      // rather than in the computed one.
      Box box = ExpectPictureInBox(*drawn[r], want.box, where);
      ExpectQuarters(*drawn[r], box, k.fill, where);
    }
  }
}

// The same raw strips as libtiff reads from the source page; a file whose
// page both readers draw as it is, byte for byte.
TEST_F(TiffPages, EveryPartHoldsItsSourcePagesRawStrips) {
  std::vector<PackageEntry> e = ReadPackage(Document());
  std::vector<Kind> pages = PageKinds();
  EXPECT_NE(EntryData(e, "[Content_Types].xml").find("<Default Extension=\"TIF\" ContentType=\"image/tiff\"/>"),
            std::string::npos);
  std::vector<std::pair<std::string, size_t>> page;  // each page's source and image
  for (size_t i = 0; i < kinds_.size(); i++) page.push_back({sources_[i], 0});
  for (size_t k = 0; k < 3; k++) page.push_back({sources_[kinds_.size()], k});
  page.push_back({sources_[kinds_.size() + 1], 0});
  page.push_back({sources_[sources_.size() - 2], 0});
  page.push_back({sources_.back(), 0});
  ASSERT_EQ(page.size(), pages.size());
  for (size_t i = 0; i < page.size(); i++) {
    SCOPED_TRACE("page " + std::to_string(i + 1) + ", " + pages[i].name);
    std::string part = EntryData(e, "Documents/1/Resources/Images/" + std::to_string(i + 1) + ".TIF");
    std::string source = ReadFileBytes(page[i].first);
    std::vector<TiffReadBack> from, made;
    ASSERT_TRUE(ReadBackTiff(source, &from));
    ASSERT_TRUE(ReadBackTiff(part, &made));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].rawStrips, from[page[i].second].rawStrips);
    EXPECT_EQ(made[0].tileWidth, pages[i].spec.tile);
    EXPECT_EQ(made[0].tileLength, pages[i].spec.tile);
    const TiffSpec &s = pages[i].spec;
    bool plain = s.orientation <= 1 && (s.unit == 2 || (s.unit == 3 && s.xres == 50)) &&
                 page[i].first != sources_[kinds_.size() + 1] && page[i].first != sources_[kinds_.size()] &&
                 pages[i].spec.xres != 0 && s.colourMap.empty() && s.tile == 0 &&
                 !(s.compression == 6 && s.photometric == 2);  // stated YCbCr
    if (plain && pages[i].spec.xres == float(int(pages[i].spec.xres))) { EXPECT_EQ(part, source); }
    if (!plain) { EXPECT_NE(part, source); }
  }
}

// Both readers draw a tiled page exactly as its stripped copy: its tiles
// decoded by libtiff into uncompressed strips.
TEST_F(TiffPages, TiledPagesAreDrawnExactlyAsTheirStrippedCopies) {
  ScratchDir dir;
  SourceList pairs;
  std::vector<std::string> names;
  for (size_t i = 0; i < kinds_.size(); i++) {
    if (kinds_[i].spec.tile == 0) continue;
    std::string copy = dir / ("stripped-" + std::to_string(i + 1) + ".tif");
    MustRun("tiffcp -s -c none " + ShellQuote(sources_[i]) + " " + ShellQuote(copy));
    pairs.push_back(sources_[i]);
    pairs.push_back(copy);
    names.push_back(kinds_[i].name);
  }
  ASSERT_EQ(names.size(), 8u);
  XpsError error;
  ASSERT_TRUE(WriteXpsPackage(dir / "pairs.xps", pairs, options_, XpsContext(), &error)) << error.Text();
  std::vector<Raster> gxps;
  ASSERT_TRUE(DrawWithLibgxps(dir / "pairs.xps", int(pairs.size()), dir.path(), gxps));
  for (size_t k = 0; k < names.size(); k++) {
    Raster tiled, stripped;
    ASSERT_TRUE(DrawWithMupdf(dir / "pairs.xps", int(2 * k + 1), dir.path(), tiled));
    ASSERT_TRUE(DrawWithMupdf(dir / "pairs.xps", int(2 * k + 2), dir.path(), stripped));
    ASSERT_FALSE(tiled.rgb.empty());
    EXPECT_TRUE(tiled.rgb == stripped.rgb) << "MuPDF, " << names[k];
    EXPECT_TRUE(gxps[2 * k].rgb == gxps[2 * k + 1].rgb) << "libgxps, " << names[k];
  }
}

TEST(TiffDocument, PagesOfAFileComeInOrderAmongThePicturesAndRefusalsNameTheirPage) {
  ScratchDir dir;
  TiffSpec g4;
  g4.photometric = 0, g4.bits = 1, g4.compression = 4;
  TiffSpec thumb = g4;
  thumb.reduced = true;
  TiffSpec floating;  // neither drawn nor decoded: PNG has no floating-point samples
  floating.samples = 1, floating.photometric = 1, floating.bits = 32, floating.sampleFormat = 3;
  WriteFileBytes(dir / "a.jpg", MakeJpeg(JpegSpec()));
  WriteFileBytes(dir / "two.tif", MakeTiff({g4, thumb, g4}));
  WriteFileBytes(dir / "bad.tif", MakeTiff({g4, floating}));
  XpsError error;
  ASSERT_TRUE(WriteXpsPackage(dir / "ok.xps", {dir / "a.jpg", dir / "two.tif", dir / "a.jpg"},
                              XpsOptions(), XpsContext(), &error))
      << error.Text();
  std::vector<PackageEntry> e = ReadPackage(dir / "ok.xps");
  std::vector<std::string> names;
  for (const PackageEntry &p : e)
    if (p.name.find("Resources/Images/") != std::string::npos) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Documents/1/Resources/Images/1.JPG",
                                             "Documents/1/Resources/Images/2.TIF",
                                             "Documents/1/Resources/Images/3.TIF",
                                             "Documents/1/Resources/Images/4.JPG"}));
  EXPECT_NE(EntryData(e, "Documents/1/FixedDocument.fdoc").find("4.fpage"), std::string::npos);

  // The refused page is the document's sixth: a JPEG, two pages, a JPEG, then the file's second.
  WriteFileBytes(dir / "keep.xps", "kept");
  EXPECT_FALSE(WriteXpsPackage(dir / "keep.xps", {dir / "a.jpg", dir / "two.tif", dir / "a.jpg",
                                                  dir / "bad.tif"},
                               XpsOptions(), XpsContext(), &error));
  EXPECT_EQ(error.what, "page 6: '" + dir / "bad.tif" + "'");
  EXPECT_EQ(error.reason.rfind("TIFF page 2: 32 bits a sample", 0), 0u) << error.reason;
  EXPECT_NE(error.reason.find("sample format 3"), std::string::npos) << error.reason;
  EXPECT_EQ(ReadFileBytes(dir / "keep.xps"), "kept");
  EXPECT_EQ(ListFolder(dir.path()).size(), 5u) << "nothing left beside the sources";

  // A document without TIFF pages names no TIFF content type.
  ASSERT_TRUE(WriteXpsPackage(dir / "jpeg.xps", {dir / "a.jpg"}, XpsOptions(), XpsContext(), &error));
  EXPECT_EQ(EntryData(ReadPackage(dir / "jpeg.xps"), "[Content_Types].xml").find("image/tiff"),
            std::string::npos);
}

}  // namespace
