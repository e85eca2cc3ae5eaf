// HEIC, AVIF, JPEG 2000 and JPEG XL as pages written by the command: both
// readers draw each page the picture's size, upright, with the pixels of the
// format's own decoder (heif-convert's for the lossy HEIF files), a HEIF
// irot turning the page upright; a JPEG XL file made from a JPEG is that JPEG,
// stored byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"
#include "heif_fixture.h"
#include "package_reader.h"
#include "raster.h"
#include "run_command.h"

namespace {

void MustRun(const std::string &command) {
  CommandResult r = RunCommand(command);
  ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
}

double MeanDifference(const Raster &a, const Raster &b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return a.rgb.empty() ? 1e9 : sum / double(a.rgb.size());
}

struct CodedPage {
  const char *file;
  const char *expected;  // the PNG whose pixels the page shows
  double meanLimit;      // per sample: the readers' resampling at the edges, JPEG's own decode
};

TEST(CodedFormats, BothReadersDrawEachPictureUprightWithItsPixels) {
  ScratchDir dir;
  // A dark frame round a light inside with a red mark at its top left, 240 x 160.
  MustRun("cd " + dir.path() +
          " && convert -size 240x160 xc:'rgb(200,220,240)' -fill 'rgb(40,40,40)' -draw 'rectangle 0,0 239,9'"
          " -draw 'rectangle 0,150 239,159' -draw 'rectangle 0,0 9,159' -draw 'rectangle 230,0 239,159'"
          " -fill 'rgb(220,30,30)' -draw 'rectangle 10,10 49,49' -depth 8 -strip PNG24:framed.png"
          " && heif-enc -q 90 framed.png -o framed.heic >/dev/null && heif-convert framed.heic framed_heic.png"
          " >/dev/null && heif-enc -q 90 framed.png -o framed.avif >/dev/null"
          " && heif-convert framed.avif framed_avif.png >/dev/null"
          " && opj_compress -i framed.png -o framed.jp2 >/dev/null && cjxl -d 0 framed.png framed.jxl 2>/dev/null"
          " && convert framed.png -quality 90 framed.jpg && cjxl framed.jpg jpeg.jxl 2>/dev/null"
          " && convert framed.jpg framed_jpg.png");
  // The same picture stored turned a quarter anticlockwise, with irot
  // saying to turn it back clockwise (Exif's 6) to show it as framed.png.
  Raster framed;
  ASSERT_TRUE(ReadPng(dir / "framed.png", framed));
  HeifSpec spec;
  spec.width = framed.height, spec.height = framed.width, spec.orientation = 6;
  for (int y = 0; y < spec.height; y++)
    for (int x = 0; x < spec.width; x++)
      for (int c = 0; c < 3; c++) spec.samples.push_back(framed.At(spec.height - 1 - y, x)[c]);
  WriteHeif(dir / "turned.heic", spec);
  MustRun("cd " + dir.path() + " && heif-convert turned.heic turned_heic.png >/dev/null");
  const CodedPage pages[] = {
      {"framed.heic", "framed_heic.png", 1}, {"turned.heic", "turned_heic.png", 1},
      {"framed.avif", "framed_avif.png", 1}, {"framed.jp2", "framed.png", 1},
      {"framed.jxl", "framed.png", 1},       {"jpeg.jxl", "framed_jpg.png", 2},
  };
  std::string files;
  for (const CodedPage &p : pages) files += std::string(" ") + p.file;
  CommandResult r = RunCommand("cd " + dir.path() + " && " + ShellQuote(TOXPS_CLI) +
                               " -q --pagesize picture -o pages.xps" + files);
  ASSERT_EQ(r.status, 0) << r.err;
  // The JPEG XL made from a JPEG holds that JPEG as its part, unchanged.
  std::vector<PackageEntry> entries = ReadPackage(dir / "pages.xps");
  EXPECT_EQ(EntryData(entries, "Documents/1/Resources/Images/6.JPG"), ReadFileBytes(dir / "framed.jpg"));
  std::vector<Raster> gxps;
  ASSERT_TRUE(DrawWithLibgxps(dir / "pages.xps", int(std::size(pages)), dir.path(), gxps));
  for (size_t i = 0; i < std::size(pages); i++) {
    const CodedPage &p = pages[i];
    Raster want, mupdf;
    ASSERT_TRUE(ReadPng(dir / p.expected, want)) << p.expected;
    ASSERT_TRUE(DrawWithMupdf(dir / "pages.xps", int(i) + 1, dir.path(), mupdf));
    const Raster *drawn[2] = {&mupdf, &gxps[i]};
    for (int reader = 0; reader < 2; reader++) {
      const Raster &page = *drawn[reader];
      std::string where = std::string(p.file) + (reader ? " (xpstopng)" : " (mutool)");
      ASSERT_EQ(page.width, want.width) << where;
      ASSERT_EQ(page.height, want.height) << where;
      EXPECT_LE(MeanDifference(page, want), p.meanLimit) << where;
      // The red mark where the picture shown upright has it.
      const unsigned char *mark = page.At(30, 30);
      EXPECT_TRUE(mark[0] > 180 && mark[1] < 80 && mark[2] < 80) << where;
    }
  }
}

}  // namespace
