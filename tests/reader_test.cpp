// Real readers render every page at 96 dpi: the whole picture, exactly in its box.
#include <gtest/gtest.h>

#include <cstdlib>

#include "jpeg_fixture.h"
#include "raster.h"
#include "run_command.h"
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
    SCOPED_TRACE(std::string(reader) + " page " + std::to_string(i + 1));
    ExpectFramedPicture(page, kSources[i].width, kSources[i].height);
  }

  static ScratchDir *dir_;
};

ScratchDir *Readers::dir_ = nullptr;

TEST_F(Readers, MupdfShowsEveryPictureInItsBox) {
  for (int i = 0; i < kPages; i++) {
    std::string out = *dir_ / ("mu" + std::to_string(i) + ".pnm");
    CommandResult r = RunCommand("mutool draw -q -r 96 -o " + ShellQuote(out) + " " +
                                 ShellQuote(*dir_ / "doc.xps") + " " + std::to_string(i + 1));
    ASSERT_EQ(r.status, 0) << r.err;
    Raster page;
    ASSERT_TRUE(ReadPnm(out, page));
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
    ExpectFramedPicture(mu, kThin[i].width, kThin[i].height);
    if (!kThin[i].libgxps) continue;
    ASSERT_TRUE(ReadPng(dir / ("gx-" + page + ".png"), gx));
    SCOPED_TRACE("xpstopng");
    ExpectFramedPicture(gx, kThin[i].width, kThin[i].height);
  }
}

}  // namespace
