// HEIC, AVIF, JPEG 2000 and JPEG XL as pages written by the command: both
// readers draw each page the picture's size, upright, with the pixels of the
// format's own decoder (heif-convert's for the lossy HEIF files), a HEIF
// irot turning the page upright; a JPEG XL file made from a JPEG is that JPEG,
// stored byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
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
  std::vector<PageWanted> wanted;
  for (const CodedPage &p : pages) wanted.push_back({p.file, dir / p.expected, p.meanLimit, 30, 30});
  ExpectPagesDrawn(dir / "pages.xps", wanted, dir.path());
}

// A JPEG of 240 x 160 whose 300 dpi only Exif states (no JFIF segment),
// recompressed by cjxl: the page is that JPEG with the JFIF segment any such
// JPEG page gets, so that both readers size it alike; with --jfif=false, the
// JPEG as it was. -v and the summary tell a rebuilt JPEG from a decoded
// page, and --unchanged-only takes it.
TEST(CodedFormats, AJpegRebuiltFromJpegXlIsAJpegPage) {
  ScratchDir dir;
  MustRun("cd " + dir.path() + " && convert -size 240x160 gradient:'#f00'-'#00f' PNG24:g.png && /usr/bin/python3 -c \""
          "from PIL import Image; from PIL.TiffImagePlugin import IFDRational as R; e = Image.Exif();"
          " e[0x011A] = R(300, 1); e[0x011B] = R(300, 1); e[0x0128] = 2;"
          " Image.open('g.png').save('x.jpg', exif=e.tobytes(), quality=90);"
          " d = open('x.jpg', 'rb').read(); n = d[4] << 8 | d[5]; assert d[2:4] == b'\\xff\\xe0';"
          " open('exif.jpg', 'wb').write(d[:2] + d[4 + n:])\" && cjxl exif.jpg exif.jxl 2>/dev/null"
          " && cjxl -d 0 g.png g.jxl 2>/dev/null");
  std::string original = ReadFileBytes(dir / "exif.jpg");
  ASSERT_EQ(original.substr(0, 4), "\xFF\xD8\xFF\xE1");  // Exif first, no JFIF
  std::string cli = ShellQuote(TOXPS_CLI);
  CommandResult r = RunCommand("cd " + dir.path() + " && " + cli + " -v --pagesize picture -o a.xps exif.jxl g.jxl");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("'exif.jxl', JPEG rebuilt from JPEG XL, with a JFIF segment stating its resolution"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 page is stored as PNG of decoded samples (1 from JPEG XL)"), std::string::npos) << r.err;
  std::string part = EntryData(ReadPackage(dir / "a.xps"), "Documents/1/Resources/Images/1.JPG");
  // SOI, a JFIF segment of 300 dpi (unit 1, 0x012C both ways), then the
  // original's every byte after its SOI.
  EXPECT_EQ(part, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01\x01\x2C\x01\x2C\x00\x00", 20) +
                      original.substr(2));
  Raster mupdf;
  std::vector<Raster> gxps;
  ASSERT_TRUE(DrawWithMupdf(dir / "a.xps", 1, dir.path(), mupdf));
  ASSERT_TRUE(DrawWithLibgxps(dir / "a.xps", 2, dir.path(), gxps));
  EXPECT_EQ(mupdf.width, 77);  // 240 pixels at 300 dpi, drawn at 96
  EXPECT_EQ(gxps[0].width, mupdf.width);
  EXPECT_EQ(gxps[0].height, mupdf.height);

  r = RunCommand("cd " + dir.path() + " && " + cli + " -v --jfif=false -o b.xps exif.jxl");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("'exif.jxl', JPEG rebuilt from JPEG XL, unchanged"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("decoded samples"), std::string::npos) << r.err;
  EXPECT_EQ(EntryData(ReadPackage(dir / "b.xps"), "Documents/1/Resources/Images/1.JPG"), original);

  r = RunCommand("cd " + dir.path() + " && " + cli + " -q --unchanged-only -o c.xps exif.jxl");
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunCommand("cd " + dir.path() + " && " + cli + " -q --unchanged-only -o d.xps g.jxl");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("'g.jxl': a JPEG XL picture"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(dir / "d.xps"));
}

// The libraries the dynamic loader started while `command` ran in `dir`, as
// LD_DEBUG=libs tells them ("calling init: /lib/.../libheif.so.1"), by
// file name.
std::vector<std::string> LibrariesStarted(const std::string &dir, const std::string &command) {
  CommandResult r = RunCommand("cd " + dir + " && LD_DEBUG=libs " + command);
  EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
  std::vector<std::string> names;
  const std::string mark = "calling init: ";
  for (size_t at = r.err.find(mark); at != std::string::npos; at = r.err.find(mark, at + 1)) {
    size_t end = r.err.find('\n', at);
    std::string path = r.err.substr(at + mark.size(), end - at - mark.size());
    names.push_back(path.substr(path.rfind('/') + 1));
  }
  EXPECT_FALSE(names.empty()) << "LD_DEBUG told nothing:\n" << r.err;
  return names;
}

bool Started(const std::vector<std::string> &names, const std::string &prefix) {
  for (const std::string &n : names)
    if (n.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// libheif, libjxl and libtiff, with the codecs and libhwy under them, are
// opened by the first picture that needs them: a program that meets none
// (the command, xpshost and the plug-in it loads) never starts them, and
// one that meets one starts only its library. A TIFF page stored as it is
// (g.tif) needs no libtiff; a tiled one is decoded, as LoadBitmap decodes
// any.
// One small picture g.EXT of each kind the tests below take.
void MakeSmallPictures(const ScratchDir &dir) {
  MustRun("cd " + dir.path() + " && convert -size 64x48 gradient:'#f00'-'#00f' PNG24:g.png"
          " && convert g.png -quality 90 g.jpg && convert g.png -compress lzw g.tif && convert g.png g.gif"
          " && convert g.png -define tiff:tile-geometry=32x32 -compress zip tiled.tif"
          " && opj_compress -i g.png -o g.jp2 >/dev/null && heif-enc -q 90 g.png -o g.heic >/dev/null"
          " && cjxl -d 0 g.png g.jxl 2>/dev/null");
}

TEST(CodedFormats, EachHeavyLibraryStartsOnlyForAPictureOfItsKind) {
  ScratchDir dir;
  MakeSmallPictures(dir);
  std::string cli = ShellQuote(TOXPS_CLI) + " -q -o out.xps ";
  std::string host = ShellQuote(TOXPS_XPSHOST) + " -e ";
  struct Run {
    std::string command;
    bool heif, jxl, tiff;
  };
  const Run runs[] = {
      {cli + "g.jpg g.png g.tif g.gif g.jp2", false, false, false},
      {host + "'assert(ToXPS(\"host.xps\", {\"g.jpg\", \"g.tif\"}))'", false, false, false},
      {cli + "g.jpg g.heic", true, false, false},
      {cli + "g.jxl g.png", false, true, false},
      {cli + "g.tif tiled.tif", false, false, true},
      {host + "'assert(LoadBitmap(\"g.tif\"))'", false, false, true},
  };
  for (const Run &run : runs) {
    std::vector<std::string> started = LibrariesStarted(dir.path(), run.command);
    EXPECT_EQ(Started(started, "libheif.so"), run.heif) << run.command;
    EXPECT_EQ(Started(started, "libx265.so"), run.heif) << run.command;
    EXPECT_EQ(Started(started, "libjxl.so"), run.jxl) << run.command;
    EXPECT_EQ(Started(started, "libhwy.so"), run.jxl) << run.command;
    EXPECT_EQ(Started(started, "libtiff.so"), run.tiff) << run.command;
    EXPECT_EQ(Started(started, "libLerc.so"), run.tiff) << run.command;
  }
  EXPECT_TRUE(Exists(dir / "host.xps"));
}

// Where libheif, libjxl or libtiff cannot be opened (here a file of their
// sonames that is no library, found first on LD_LIBRARY_PATH) a picture
// that needs it is refused with one line naming the library, the command
// and ToXPS leave no document, and every other picture converts as before,
// a TIFF page stored as it is among them.
TEST(CodedFormats, APictureWhoseLibraryCannotBeOpenedIsRefusedByOneLine) {
  ScratchDir dir;
  MakeSmallPictures(dir);
  MustRun("cd " + dir.path() + " && mkdir libs && echo none > libs/" TOXPS_TEST_HEIF_SONAME
          " && echo none > libs/" TOXPS_TEST_JPEGXL_SONAME " && echo none > libs/" TOXPS_TEST_TIFF_SONAME);
  std::string env = "LD_LIBRARY_PATH=" + ShellQuote(dir / "libs") + " ";
  std::string cli = "cd " + dir.path() + " && " + env + ShellQuote(TOXPS_CLI) + " -q -o out.xps ";
  struct Refused {
    const char *picture;
    std::string line;
  };
  const Refused refused[] = {
      {"g.heic", "HEIC and AVIF pictures need " TOXPS_TEST_HEIF_SONAME ": " + (dir / "libs/") +
                     TOXPS_TEST_HEIF_SONAME ": "},
      {"g.jxl", "JPEG XL pictures need " TOXPS_TEST_JPEGXL_SONAME ": " + (dir / "libs/") +
                    TOXPS_TEST_JPEGXL_SONAME ": "},
      {"tiled.tif", "TIFF pictures need " TOXPS_TEST_TIFF_SONAME ": " + (dir / "libs/") +
                        TOXPS_TEST_TIFF_SONAME ": "},
  };
  for (const Refused &r : refused) {
    CommandResult c = RunCommand(cli + "g.jpg " + r.picture);
    EXPECT_NE(c.status, 0) << r.picture;
    std::string page = std::string("toxps: page 2: '") + r.picture + "': ";
    EXPECT_EQ(c.err.compare(0, page.size(), page), 0) << c.err;
    EXPECT_NE(c.err.find(r.line, page.size()), std::string::npos) << c.err;
    EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << c.err;
    EXPECT_FALSE(Exists(dir / "out.xps")) << r.picture;
    c = RunCommand("cd " + dir.path() + " && " + env + ShellQuote(TOXPS_XPSHOST) +
                   " -e 'print(select(2, ToXPS(\"host.xps\", {\"" + r.picture + "\"})))'");
    EXPECT_NE(c.out.find("page 1: '" + std::string(r.picture) + "': "), std::string::npos) << c.out;
    EXPECT_NE(c.out.find(r.line), std::string::npos) << c.out;
    EXPECT_FALSE(Exists(dir / "host.xps")) << r.picture;
  }
  CommandResult c = RunCommand(cli + "g.jpg g.png g.tif g.gif g.jp2");
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.err, "");
  EXPECT_TRUE(Exists(dir / "out.xps"));
}

}  // namespace
