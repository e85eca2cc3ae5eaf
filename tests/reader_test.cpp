// Real readers render every page at 96 dpi: the whole picture, exactly in its box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>

#include "files.h"
#include "jpeg_fixture.h"
#include "raster.h"
#include "run_command.h"
#include "pictures/image_header.h"
#include "xps/xps_internal.h"

namespace {

struct Source {
  int width, height, components;
  int jfifUnit, xDensity, yDensity;
  bool exifOnly;
};

// Resolutions below, at and above 96, non-square, in cm, and from Exif.
const Source kSources[] = {
    {800, 600, 3, 1, 72, 72, false},    {1000, 1000, 1, 1, 96, 96, false},
    {600, 1000, 3, 0, 1, 1, false},     {2480, 3508, 3, 1, 300, 300, false},
    {800, 600, 3, 1, 300, 150, false},  {640, 900, 3, 2, 28, 28, false},
    {1000, 999, 3, 0, 240, 240, true},
};
const int kPages = sizeof kSources / sizeof kSources[0];

std::string MakeSource(const Source &s) {
  JpegSpec spec;
  spec.width = s.width;
  spec.height = s.height;
  spec.components = s.components;
  spec.content = JpegContent::kFramed;
  spec.frameWidth = s.width / 40;
  spec.jfif = !s.exifOnly;
  spec.jfifUnit = s.jfifUnit;
  spec.jfifX = s.xDensity;
  spec.jfifY = s.yDensity;
  if (s.exifOnly) spec.exif = ExifSpec{uint32_t(s.xDensity), 1, uint32_t(s.yDensity), 1, 2, false};
  return MakeJpeg(spec);
}

class Readers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    std::string command = TOXPS_XPSHOST " convert " + ShellQuote(*dir_ / "doc.xps");
    for (int i = 0; i < kPages; i++) {
      std::string name = *dir_ / ("p" + std::to_string(i) + ".jpg");
      WriteFileBytes(name, MakeSource(kSources[i]));
      command += " " + ShellQuote(name);
    }
    CommandResult r = RunCommand(command);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() { delete dir_; }

  void ExpectPage(const Raster &page, int i, const char *reader) {
    const Source &s = kSources[i];
    // Boxed in the physical shape: non-square pixels are not a square's shape.
    int xdpi = s.jfifUnit == 1 ? s.xDensity : 96, ydpi = s.jfifUnit == 1 ? s.yDensity : 96;
    ExpectFramedPicture(page, s.width, s.height, std::string(reader) + " page " + std::to_string(i + 1),
                        xdpi, ydpi);
  }

  static ScratchDir *dir_;
};

ScratchDir *Readers::dir_ = nullptr;

TEST_F(Readers, MupdfShowsEveryPictureInItsBox) {
  for (int i = 0; i < kPages; i++) {
    Raster page;
    ASSERT_TRUE(DrawWithMupdf(*dir_ / "doc.xps", i + 1, dir_->path(), page));
    ExpectPage(page, i, "mutool");
  }
}

TEST_F(Readers, LibgxpsShowsEveryPictureInItsBox) {
  CommandResult r = RunCommand("cd " + ShellQuote(dir_->path()) + " && xpstopng -r 96 doc.xps gx");
  ASSERT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < kPages; i++) {
    Raster page;
    ASSERT_TRUE(ReadPng(*dir_ / ("gx-" + std::to_string(i + 1) + ".png"), page));
    // libgxps reads JFIF alone, so it shows an Exif-only picture of another
    // resolution than 96 at the wrong size; MuPDF reads Exif first, as we do.
    if (kSources[i].exifOnly) continue;
    ExpectPage(page, i, "xpstopng");
  }
}

// The segments MuPDF reads first decide its resolution. The first cases get
// another resolution from Exif-or-JFIF alone, so a page laid out that way
// would show its picture cropped or shrunk; the last ones are Exif as it
// always counted, over the JFIF segment (JFIF alone: the Readers tests).
TEST(MupdfResolution, MatchesTheHeaderWhereTheFirstSegmentDecides) {
  ExifSpec exif{300, 1, 300, 1, 2, false};
  ExifSpec valuesFirst = exif, noUnit = exif, unitOne = exif, belowOne{1, 2, 1, 2, 2, false};
  valuesFirst.valuesFirst = true;
  noUnit.unit = 0;
  unitOne.unit = 1;
  // Sizes of a whole number of units at each resolution: MuPDF truncates
  // the picture's size to whole units.
  const struct {
    const char *name;
    std::vector<JpegSegment> segments;
    std::optional<ExifSpec> exif;
    int32_t xdpi, ydpi;
    int width = 400, height = 300;
  } cases[] = {
      {"XMP before Exif", {{0xE1, MakeXmpSegment()}}, exif, 72, 72},
      {"Exif values before their entries", {}, valuesFirst, 72, 72},
      {"Exif without a unit", {}, noUnit, 96, 96},
      {"Exif unit 1", {}, unitOne, 96, 96},
      {"Exif below 1 dpi", {}, belowOne, 96, 96},
      {"Photoshop resolution", {{0xED, MakePhotoshopSegment(200, 150)}}, std::nullopt, 200, 150},
      {"Exif in inches", {}, exif, 300, 300},
      {"Exif big-endian", {}, ExifSpec{150, 1, 150, 1, 2, true}, 150, 150},
      {"Exif in centimetres, not square", {}, ExifSpec{100, 1, 50, 1, 3, false}, 254, 127, 1016, 762},
  };
  ScratchDir dir;
  std::string document = dir / "doc.xps";
  std::string command = TOXPS_XPSHOST " convert " + ShellQuote(document);
  JpegSpec spec;
  spec.content = JpegContent::kFramed;
  spec.frameWidth = 10;
  spec.jfifUnit = 1, spec.jfifX = spec.jfifY = 72;
  for (size_t i = 0; i < std::size(cases); i++) {
    spec.width = cases[i].width, spec.height = cases[i].height;
    spec.segments = cases[i].segments;
    spec.exif = cases[i].exif;
    std::string name = dir / ("p" + std::to_string(i) + ".jpg");
    WriteFileBytes(name, MakeJpeg(spec));
    FILE *file = std::fopen(name.c_str(), "rb");
    ImageHeader h;
    std::string reason;
    ASSERT_TRUE(file && ReadImageHeader(file, &h, &reason)) << reason;
    std::fclose(file);
    EXPECT_EQ(h.xdpi, cases[i].xdpi) << cases[i].name;
    EXPECT_EQ(h.ydpi, cases[i].ydpi) << cases[i].name;
    command += " " + ShellQuote(name);
  }
  CommandResult r = RunCommand(command);
  ASSERT_EQ(r.status, 0) << r.err;
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].name);
    Raster page;
    ASSERT_TRUE(DrawWithMupdf(document, int(i + 1), dir.path(), page));
    ExpectFramedPicture(page, cases[i].width, cases[i].height, cases[i].name, cases[i].xdpi,
                        cases[i].ydpi);
  }
}

// Pictures one pixel thin: each page shows a line one unit thick in its
// box, never a blank page. libgxps decodes into a cairo image surface, which
// takes no side of 32767 pixels or more, so it is shown the thinnest
// pictures it can draw at all; MuPDF also the longest libjpeg writes.
TEST(ThinPictures, EveryReaderDrawsTheLine) {
  const struct {
    int width, height;
    bool libgxps;
  } kThin[] = {{65500, 1, false}, {1, 65500, false}, {32000, 1, true}, {1, 32000, true}};
  ScratchDir dir;
  std::string command = TOXPS_XPSHOST " convert " + ShellQuote(dir / "thin.xps");
  for (const auto &t : kThin) {
    JpegSpec spec;
    spec.width = t.width, spec.height = t.height;
    std::string name = dir / (std::to_string(t.width) + "x" + std::to_string(t.height) + ".jpg");
    WriteFileBytes(name, MakeJpeg(spec));
    command += " " + ShellQuote(name);
  }
  CommandResult r = RunCommand(command);
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCommand("cd " + ShellQuote(dir.path()) + " && mutool draw -q -r 96 -o mu-%d.pnm thin.xps" +
                 " && xpstopng -r 96 thin.xps gx");
  ASSERT_EQ(r.status, 0) << r.err;
  for (size_t i = 0; i < sizeof kThin / sizeof kThin[0]; i++) {
    std::string page = std::to_string(i + 1);
    SCOPED_TRACE(std::to_string(kThin[i].width) + "x" + std::to_string(kThin[i].height));
    Raster mu, gx;
    ASSERT_TRUE(ReadPnm(dir / ("mu-" + page + ".pnm"), mu));
    ExpectFramedPicture(mu, kThin[i].width, kThin[i].height, "mutool");
    if (!kThin[i].libgxps) continue;
    ASSERT_TRUE(ReadPng(dir / ("gx-" + page + ".png"), gx));
    ExpectFramedPicture(gx, kThin[i].width, kThin[i].height, "xpstopng");
  }
}

}  // namespace
