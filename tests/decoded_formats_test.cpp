// Pictures XPS cannot hold as they are (GIF, BMP, WebP, PNM/PAM) as pages
// written by the command: both readers draw each page the picture's size,
// the picture upright in it, its pixels as the source's (libwebp's own for
// lossy WebP), an Exif orientation inside a WebP file turning the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decoded_reference.h"
#include "files.h"
#include "package_reader.h"
#include "raster.h"
#include "run_command.h"

namespace {

struct DecodedPage {
  const char *file;      // made from framed.png in the folder
  const char *expected;  // the PNG whose pixels the page shows
  const char *samples;   // the file whose samples the PNG part holds exactly, as decoded elsewhere
  int colourType, bitDepth;  // the PNG part's
};

TEST(DecodedFormats, BothReadersDrawEachPictureUprightWithItsPixels) {
  ScratchDir dir;
  // A dark frame round a light inside with a red mark at its top left, and
  // noise below it, 240 x 160 pixels; the Exif of orientation 6 (turned 90
  // degrees clockwise to show).
  MustRun("cd " + dir.path() +
          " && convert -size 240x160 xc:'rgb(200,220,240)' -fill 'rgb(40,40,40)' -draw 'rectangle 0,0 239,9'"
          " -draw 'rectangle 0,150 239,159' -draw 'rectangle 0,0 9,159' -draw 'rectangle 230,0 239,159'"
          " -fill 'rgb(220,30,30)' -draw 'rectangle 10,10 49,49'"
          " \\( -seed 5 -size 100x60 xc: +noise Random \\) -geometry +120+80 -composite"
          " -depth 8 -type truecolor -strip framed.png"
          " && convert framed.png -rotate 90 turned.png"
          " && convert framed.png -colors 256 framed.gif"
          " && convert framed.gif -strip framed_gif.png"
          " && convert framed.png -type truecolor BMP3:framed.bmp"
          " && convert framed.gif -type palette -compress RLE BMP3:framed_rle.bmp"
          " && convert framed.png framed.ppm && convert framed.png -depth 16 framed16.pam"
          " && cwebp -quiet -lossless framed.png -o framed.webp"
          " && cwebp -quiet -q 75 framed.png -o lossy.webp && dwebp -quiet lossy.webp -o lossy.png"
          " && printf 'II*\\0\\10\\0\\0\\0\\1\\0\\22\\1\\3\\0\\1\\0\\0\\0\\6\\0\\0\\0\\0\\0\\0\\0' > exif.bin"
          " && webpmux -set exif exif.bin framed.webp -o turned.webp > /dev/null");
  // PNG colour types: 2 RGB, 3 palette.
  const DecodedPage pages[] = {
      {"framed.gif", "framed_gif.png", "framed.gif", 3, 8},
      {"framed.bmp", "framed.png", "framed.bmp", 2, 8},
      {"framed_rle.bmp", "framed_gif.png", "framed_rle.bmp", 3, 8},
      {"framed.ppm", "framed.png", "framed.ppm", 2, 8},
      {"framed16.pam", "framed.png", "framed16.pam", 2, 16},
      {"framed.webp", "framed.png", "framed.png", 2, 8},
      {"lossy.webp", "lossy.png", "lossy.png", 2, 8},  // dwebp's decode
      {"turned.webp", "turned.png", "framed.png", 2, 8},  // the part holds the pixels unturned
  };
  std::string files;
  for (const DecodedPage &p : pages) files += std::string(" ") + p.file;
  CommandResult r = RunCommand("cd " + dir.path() + " && " + ShellQuote(TOXPS_CLI) +
                               " -q --pagesize picture -o pages.xps" + files);
  ASSERT_EQ(r.status, 0) << r.err;
  // Each PNG part: its colour type and depth, and exactly the source's
  // samples as ImageMagick (libwebp for WebP) decodes them.
  const std::vector<PackageEntry> entries = ReadPackage(dir / "pages.xps");
  for (size_t i = 0; i < std::size(pages); i++) {
    const DecodedPage &p = pages[i];
    std::string part = EntryData(entries, "Documents/1/Resources/Images/" + std::to_string(i + 1) + ".PNG");
    ASSERT_GT(part.size(), 26u) << p.file;
    EXPECT_EQ(int(part[25]), p.colourType) << p.file;
    EXPECT_EQ(int(part[24]), p.bitDepth) << p.file;
    WriteFileBytes(dir / "part.png", part);
    ReferencePixels ours = MagickPixels(dir / "part.png"), theirs = MagickPixels(dir / p.samples);
    EXPECT_EQ(ours.width, theirs.width) << p.file;
    EXPECT_TRUE(ours.rgba == theirs.rgba) << p.file << ": the PNG part's samples differ from the source's";
  }
  // Within a sample of the picture: the readers' resampling at its edges.
  std::vector<PageWanted> wanted;
  for (const DecodedPage &p : pages) {
    Raster want;
    ASSERT_TRUE(ReadPng(dir / p.expected, want)) << p.expected;
    int x = p.expected == std::string("turned.png") ? want.width - 30 : 30;
    wanted.push_back({p.file, dir / p.expected, 1, x, 30});
  }
  ExpectPagesDrawn(dir / "pages.xps", wanted, dir.path());
}

}  // namespace
