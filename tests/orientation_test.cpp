// Pictures stored turned or mirrored, with the Exif orientation that says so,
// show upright in both readers: each fills the box of its upright size, with
// the upright picture's top-left quarter at the box's top left. A picture
// with no orientation, or one outside 1..8, keeps the plain page.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "files.h"
#include "jpeg_fixture.h"
#include "package_reader.h"
#include "page_texts.h"
#include "raster.h"
#include "run_command.h"
#include "writer/writer.h"
#include "xps/page_geometry.h"
#include "xps/xps_internal.h"

namespace {

// Upright, landscape, so that a turn shows in the box's shape too.
const int kWidth = 480, kHeight = 300, kFrame = 12;
const unsigned char kFrameColour[3] = {20, 20, 20};
// The inside's quarters, each its own colour, so that every turn and mirror
// puts another one at the top left.
const unsigned char kQuarters[4][3] = {
    {200, 40, 40}, {40, 160, 60},   // top left, top right
    {40, 70, 200}, {230, 200, 40},  // bottom left, bottom right
};

const unsigned char *UprightColour(int u, int v) {
  if (u < kFrame || v < kFrame || u >= kWidth - kFrame || v >= kHeight - kFrame) return kFrameColour;
  return kQuarters[(v >= kHeight / 2) * 2 + (u >= kWidth / 2)];
}

struct Case {
  const char *name;
  bool exif;
  std::optional<uint16_t> tag;  // none: Exif without an Orientation entry
  int shownAs;                  // the orientation the page must apply
};

const Case kCases[] = {
    {"1", true, 1, 1},         {"2", true, 2, 2},
    {"3", true, 3, 3},         {"4", true, 4, 4},
    {"5", true, 5, 5},         {"6", true, 6, 6},
    {"7", true, 7, 7},         {"8", true, 8, 8},
    {"no Exif", false, std::nullopt, 1},
    {"Exif without orientation", true, std::nullopt, 1},
    {"0 is none", true, 0, 1}, {"9 is none", true, 9, 1},
};

// The picture as a camera stores it for this case; 96 dpi in JFIF and Exif
// alike, so that libgxps (JFIF only) sizes it as MuPDF (Exif first) does.
std::string MakeSource(const Case &c) {
  bool turned = c.shownAs >= 5;
  JpegSpec spec;
  spec.width = turned ? kHeight : kWidth;
  spec.height = turned ? kWidth : kHeight;
  spec.quality = 95;
  spec.jfifUnit = 1, spec.jfifX = spec.jfifY = 96;
  if (c.exif) spec.exif = ExifSpec{96, 1, 96, 1, 2, false, c.tag};
  spec.pixels.assign(size_t(kWidth) * kHeight * 3, 0);
  for (int v = 0; v < kHeight; v++)
    for (int u = 0; u < kWidth; u++) {
      int sx, sy;
      StoredAt(c.shownAs, kWidth, kHeight, u, v, &sx, &sy);
      std::copy(UprightColour(u, v), UprightColour(u, v) + 3,
                &spec.pixels[(size_t(sy) * spec.width + sx) * 3]);
    }
  return MakeJpeg(spec);
}

// The same picture stored upright, as the layout sees it.
ImageHeader UprightHeader() {
  ImageHeader h;
  h.width = kWidth, h.height = kHeight;
  return h;
}

// Each quarter of the picture drawn in `box` where the upright picture has it.
void ExpectQuarters(const Raster &drawn, const Box &box, const std::string &where) {
  int w = box.right - box.left + 1, h = box.bottom - box.top + 1;
  for (int q = 0; q < 4; q++) {
    const unsigned char *got = drawn.At(box.left + w / 4 + q % 2 * w / 2, box.top + h / 4 + q / 2 * h / 2);
    EXPECT_LE(ColourDistance(got, kQuarters[q]), 24)
        << where << ": quarter " << q << " is " << int(got[0]) << "," << int(got[1]) << ","
        << int(got[2]);
  }
}

struct Document {
  std::string name;
  XpsOptions options;
  std::vector<Case> cases;
  SourceList sources = {};  // a file per case, made by the set-up
};

std::string Between(const std::string &text, const std::string &open, const std::string &close) {
  size_t start = text.find(open);
  if (start == std::string::npos) return "<missing " + open + ">";
  start += open.size();
  return text.substr(start, text.find(close, start) - start);
}

class Orientation : public testing::Test {
 protected:
  // The plug-in's document through xpshost, then other layouts, where the
  // picture fills a page of its own, turns the page, or keeps its own size.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    XpsOptions perPicture, autoOrient, shrink;
    perPicture.pagePerPicture = true;
    autoOrient.autoOrient = true;
    shrink.fit = FitMode::kShrink;
    docs_ = {{"plugin", XpsOptions(), std::vector<Case>(std::begin(kCases), std::end(kCases))},
             {"page-per-picture", perPicture, {kCases[5]}},
             {"auto-orient", autoOrient, {kCases[4]}},
             {"shrink", shrink, {kCases[7]}}};
    for (Document &d : docs_) {
      for (const Case &c : d.cases) {
        d.sources.push_back(*dir_ / (d.name + "-" + std::to_string(d.sources.size() + 1) + ".jpg"));
        WriteFileBytes(d.sources.back(), MakeSource(c));
      }
      if (&d == &docs_[0]) {
        std::string command = TOXPS_XPSHOST " convert " + ShellQuote(Path(d));
        for (const std::string &s : d.sources) command += " " + ShellQuote(s);
        CommandResult r = RunCommand(command);
        ASSERT_EQ(r.status, 0) << r.err;
      } else {
        XpsError error;
        ASSERT_TRUE(WriteXpsPackage(Path(d), d.sources, d.options, XpsContext(), &error)) << error.Text();
      }
    }
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Path(const Document &d) { return *dir_ / (d.name + ".xps"); }

  // The page is the upright picture's, and the picture fills its box with
  // each quarter where the upright picture has it.
  static void ExpectUpright(const Raster &drawn, const Document &d, size_t i, const char *reader) {
    std::string where = std::string(reader) + ", " + d.name + ", orientation " + d.cases[i].name;
    PageLayout want = LayOutPage(UprightHeader(), d.options);
    EXPECT_EQ(drawn.width, want.pageWidth) << where;
    EXPECT_EQ(drawn.height, want.pageHeight) << where;
    ExpectQuarters(drawn, ExpectFramedPicture(drawn, want.box, where), where);
  }

  static ScratchDir *dir_;
  static std::vector<Document> docs_;
};

ScratchDir *Orientation::dir_ = nullptr;
std::vector<Document> Orientation::docs_;

// The fixtures mean what their tags say: MuPDF opening such a JPEG file
// itself (not in a document, where no reader applies the tag) turns it
// upright by its tag.
TEST_F(Orientation, MupdfShowsEachSourceFileUprightByItself) {
  const Document &d = docs_[0];
  for (size_t i = 0; i < d.cases.size(); i++) {
    Raster drawn;
    ASSERT_TRUE(DrawWithMupdf(d.sources[i], 1, dir_->path(), drawn));
    ASSERT_EQ(drawn.width, kWidth);
    ASSERT_EQ(drawn.height, kHeight);
    ExpectQuarters(drawn, Box{0, 0, kWidth - 1, kHeight - 1},
                   std::string("the file alone, orientation ") + d.cases[i].name);
  }
}

// Upright pictures keep the page they always had; a turned or mirrored one
// has its brush turned, in the same box.
TEST_F(Orientation, OnlyATurnedPictureChangesItsPage) {
  const Document &d = docs_[0];
  std::vector<PackageEntry> e = ReadPackage(Path(d));
  const size_t n = d.cases.size();
  ASSERT_EQ(e.size(), 8 + 3 * n);
  const std::string plain = PageText(1, kWidth, kHeight, 96, 96);
  for (size_t i = 1; i <= n; i++) {
    const Case &c = d.cases[i - 1];
    const std::string &page = e[7 + 2 * n + i].data;
    SCOPED_TRACE(std::string("orientation ") + c.name);
    if (c.shownAs == 1) {
      EXPECT_EQ(page, PageText(int(i), kWidth, kHeight, 96, 96));
      continue;
    }
    EXPECT_EQ(Between(page, "<Path Data=\"", "\""), Between(plain, "<Path Data=\"", "\""));
    EXPECT_NE(page.find(" Transform=\""), std::string::npos) << page;
  }
}

TEST_F(Orientation, MupdfShowsEveryPictureUpright) {
  for (const Document &d : docs_)
    for (size_t i = 0; i < d.cases.size(); i++) {
      Raster drawn;
      ASSERT_TRUE(DrawWithMupdf(Path(d), int(i + 1), dir_->path(), drawn));
      ExpectUpright(drawn, d, i, "mutool");
    }
}

TEST_F(Orientation, LibgxpsShowsEveryPictureUpright) {
  for (const Document &d : docs_) {
    ScratchDir folder;
    std::vector<Raster> drawn;
    ASSERT_TRUE(DrawWithLibgxps(Path(d), int(d.cases.size()), folder.path(), drawn));
    for (size_t i = 0; i < d.cases.size(); i++) ExpectUpright(drawn[i], d, i, "xpstopng");
  }
}

}  // namespace
