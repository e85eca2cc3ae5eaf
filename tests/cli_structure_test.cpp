// The document's structure as the built toxps writes it and both readers
// take it: the outline (per file, and per folder when there are several),
// several pictures a page, a picture stored once however often it is shown,
// and pictures turned on request or shown as stored. Boxes are worked out by
// hand from the layout rules: the margin round the grid, the cells
// (what is left less the gaps, shared out and rounded down) in reading order,
// and each picture fitted into its cell as into a page of the cell's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jpeg_fixture.h"
#include "package_reader.h"
#include "png_fixture.h"
#include "raster.h"
#include "run_command.h"
#include "tiff_fixture.h"

namespace {

struct Picture {
  const char *name;
  int width, height;
  std::optional<uint16_t> orientation = std::nullopt;
};

// Framed at 96 dpi in JFIF and Exif alike, which both readers take.
const Picture kPictures[] = {
    {"wide.jpg", 800, 600},
    {"tall.jpg", 600, 800},
    {"square.jpg", 400, 400},
    {"turned.jpg", 800, 600, 6},  // stored landscape, to be shown portrait
};

class CliStructure : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    for (const Picture &p : kPictures) {
      JpegSpec spec;
      spec.width = p.width, spec.height = p.height;
      spec.content = JpegContent::kFramed;
      spec.frameWidth = 12;
      spec.jfifUnit = 1, spec.jfifX = spec.jfifY = 96;
      spec.exif = ExifSpec{96, 1, 96, 1, 2, false, p.orientation};
      WriteFileBytes(*dir_ / p.name, MakeJpeg(spec));
    }
    WriteFileBytes(*dir_ / "square.png", FramedPng(400, 400));
  }
  // The JPEGs' frame and inside, at 96 dpi as pHYs gives it to both readers.
  static std::string FramedPng(int width, int height) {
    PngSpec spec;
    spec.width = width, spec.height = height;
    spec.pixelsPerMetre = 3780;
    const unsigned char edge[3] = {20, 20, 20}, inside[3] = {70, 130, 180};
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        bool frame = x < 12 || y < 12 || x >= width - 12 || y >= height - 12;
        const unsigned char *rgb = frame ? edge : inside;
        spec.pixels.insert(spec.pixels.end(), rgb, rgb + 3);
      }
    return MakePng(spec);
  }
  static void TearDownTestSuite() { delete dir_; }

  // toxps with `args` in the scratch folder; the document is `name`.
  static CommandResult Run(const std::string &args) {
    return RunCommand("cd " + ShellQuote(dir_->path()) + " && " + ShellQuote(TOXPS_CLI) + " " + args);
  }
  static std::string Path(const std::string &name) { return *dir_ / name; }

  static ScratchDir *dir_;
};

ScratchDir *CliStructure::dir_ = nullptr;

// ---- the outline

std::string MupdfOutline(const std::string &document) {
  CommandResult r = RunCommand("mutool run " + ShellQuote(TOXPS_E2E_SCRIPTS "/outline.js") + " " +
                               ShellQuote(document));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::string LibgxpsOutline(const std::string &document) {
  // Debian's own interpreter, which has the GObject binding.
  CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(TOXPS_E2E_SCRIPTS "/gxps_outline.py") +
                               " " + ShellQuote(document));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST_F(CliStructure, OutlineOfOneFolderIsAnEntryPerFile) {
  ASSERT_EQ(Run("--outline -o flat.xps wide.jpg tall.jpg ./square.jpg").status, 0);
  const std::string want = "1 1 wide.jpg\n1 2 tall.jpg\n1 3 square.jpg\n";
  EXPECT_EQ(MupdfOutline(Path("flat.xps")), want);
  EXPECT_EQ(LibgxpsOutline(Path("flat.xps")), want);
}

TEST_F(CliStructure, OutlineNestsByFolderWithTitlesAsNamed) {
  const std::string odd = "a&b <\xC3\xA9t\xC3\xA9> \"1\".jpg";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir_->path()) +
                       " && mkdir -p trip/day1 trip/day2 && cp wide.jpg trip/day1/ && cp tall.jpg "
                       "trip/day1/ && cp square.jpg " + ShellQuote("trip/day2/" + odd))
                .status, 0);
  CommandResult r = Run("--outline -o nested.xps trip/day1/wide.jpg trip/day1/tall.jpg " +
                        ShellQuote("trip/day2/" + odd) + " wide.jpg");
  ASSERT_EQ(r.status, 0) << r.err;
  // The folder all of them share is no level; a file beside the folders is
  // an entry of the top level.
  const std::string want = "1 1 trip\n2 1 day1\n3 1 wide.jpg\n3 2 tall.jpg\n2 3 day2\n3 3 " + odd +
                           "\n1 4 wide.jpg\n";
  EXPECT_EQ(MupdfOutline(Path("nested.xps")), want);
  EXPECT_EQ(LibgxpsOutline(Path("nested.xps")), want);
}

// A title XML cannot hold would make a strict parser refuse the part; `..`
// takes back the folder before it, as the name is written.
TEST_F(CliStructure, OutlineTitlesAreXmlAndFoldersFolded) {
  const std::string odd = "x\x01\xEF\xBF\xBE.jpg", shown = "x\xEF\xBF\xBD\xEF\xBF\xBD.jpg";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir_->path()) + " && mkdir -p up/in && cp square.jpg " +
                       ShellQuote("up/in/" + odd)).status, 0);
  CommandResult r = Run("--outline -o folded.xps up/in/../../wide.jpg ./up/./in/" + ShellQuote(odd) +
                        " up/in/../../tall.jpg");
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunCommand("python3 " + ShellQuote(TOXPS_STRICT_XML) + " " + ShellQuote(Path("folded.xps")) +
                 " Documents/1/Structure/DocStructure.struct");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Description=wide.jpg\nDescription=up\nDescription=in\nDescription=" + shown +
                       "\nDescription=tall.jpg\n");
  const std::string want = "1 1 wide.jpg\n1 2 up\n2 2 in\n3 2 " + shown + "\n1 3 tall.jpg\n";
  EXPECT_EQ(MupdfOutline(Path("folded.xps")), want);
  EXPECT_EQ(LibgxpsOutline(Path("folded.xps")), want);
}

TEST_F(CliStructure, OutlineEntriesPointAtThePageHoldingThePicture) {
  ASSERT_EQ(Run("--outline --layout 2x1 -o grid-outline.xps wide.jpg tall.jpg square.jpg").status, 0);
  const std::string want = "1 1 wide.jpg\n1 1 tall.jpg\n1 2 square.jpg\n";
  EXPECT_EQ(MupdfOutline(Path("grid-outline.xps")), want);
  EXPECT_EQ(LibgxpsOutline(Path("grid-outline.xps")), want);
}

TEST_F(CliStructure, AFileOfSeveralPagesIsOneEntryAtItsFirst) {
  WriteFileBytes(Path("scan.tif"), MakeTiff({TiffSpec(), TiffSpec(), TiffSpec()}));
  CommandResult r = Run("--outline -o scan.xps wide.jpg scan.tif tall.jpg scan.tif");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string want = "1 1 wide.jpg\n1 2 scan.tif\n1 5 tall.jpg\n1 6 scan.tif\n";
  EXPECT_EQ(MupdfOutline(Path("scan.xps")), want);
  EXPECT_EQ(LibgxpsOutline(Path("scan.xps")), want);
  // The file's three pages are the same bytes, and it is named twice: one
  // part for its six pages, beside the two JPEGs.
  size_t images = 0;
  for (const PackageEntry &e : ReadPackage(Path("scan.xps")))
    images += e.name.find("/Resources/Images/") != std::string::npos;
  EXPECT_EQ(images, 3u);
}

TEST_F(CliStructure, WithoutOutlineNoStructureIsWritten) {
  ASSERT_EQ(Run("-o plain.xps wide.jpg").status, 0);
  const std::vector<PackageEntry> entries = ReadPackage(Path("plain.xps"));
  for (const PackageEntry &e : entries) EXPECT_EQ(e.name.find("Structure"), std::string::npos);
  EXPECT_EQ(EntryData(entries, "Documents/1/FixedDocument.fdoc").find("LinkTarget"), std::string::npos);
}

// ---- several pictures a page

struct Placed {
  PageBox cell, picture;  // both in page units
};

struct Sheet {
  int page;                    // from 1
  std::vector<Placed> placed;  // in reading order
};

struct GridCase {
  const char *name;
  const char *args;
  const char *pictures;
  int32_t pageWidth, pageHeight;
  std::vector<Sheet> sheets;
};

// A4 is 793 x 1122. 2x2 with a gap of 10: cells of 381 x 546 at x 10 and
// 401, y 10 and 566. 2x1 on A4 landscape: cells of 551 x 773 at x 10 and 561.
// 3x3 with no gap and no margin: cells of 264 x 374 (the leftover unit at the
// right and bottom is no cell's).
const PageBox kQuad[4] = {{10, 10, 381, 546}, {401, 10, 381, 546}, {10, 566, 381, 546}, {401, 566, 381, 546}};
const GridCase kGrids[] = {
    {"TwoByTwo", "--layout 2x2 --gap 10", "wide.jpg tall.jpg square.png turned.jpg wide.jpg", 793, 1122,
     {{1, {{kQuad[0], {10, 140, 381, 286}}, {kQuad[1], {401, 29, 381, 508}},
           {kQuad[2], {10, 648, 381, 381}}, {kQuad[3], {401, 585, 381, 508}}}},
      {2, {{kQuad[0], {10, 140, 381, 286}}}}}},
    {"TwoByOneLandscape", "--pagesize A4-landscape --layout 2X1", "wide.jpg tall.jpg", 1122, 793,
     {{1, {{{10, 10, 551, 773}, {10, 190, 551, 413}}, {{561, 10, 551, 773}, {561, 29, 551, 735}}}}}},
    {"ThreeByThree", "--layout 3x3 --margin 0", "tall.jpg wide.jpg square.png", 793, 1122,
     {{1, {{{0, 0, 264, 374}, {0, 11, 264, 352}}, {{264, 0, 264, 374}, {264, 88, 264, 198}},
           {{528, 0, 264, 374}, {528, 55, 264, 264}}}}}},
};

// The part of a page inside `cell`.
Raster Crop(const Raster &page, const PageBox &cell) {
  Raster out;
  out.width = cell.width, out.height = cell.height;
  for (int y = cell.top; y < cell.top + cell.height; y++)
    out.rgb.insert(out.rgb.end(), page.At(cell.left, y), page.At(cell.left, y) + 3 * cell.width);
  return out;
}

void PrintTo(const GridCase &c, std::ostream *os) { *os << c.name; }

class CliGrid : public CliStructure, public testing::WithParamInterface<GridCase> {};

TEST_P(CliGrid, EachPictureInItsCellInBothReaders) {
  const GridCase &c = GetParam();
  const std::string document = std::string(c.name) + ".xps";
  CommandResult r = Run(std::string(c.args) + " -o " + document + " " + c.pictures);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Raster> gx;
  ASSERT_TRUE(DrawWithLibgxps(Path(document), int(c.sheets.size()), dir_->path(), gx));
  for (const Sheet &s : c.sheets) {
    Raster mu;
    ASSERT_TRUE(DrawWithMupdf(Path(document), s.page, dir_->path(), mu));
    for (const Raster *drawn : {&mu, &gx[size_t(s.page - 1)]}) {
      const std::string reader = drawn == &mu ? "mutool" : "xpstopng";
      ASSERT_EQ(drawn->width, c.pageWidth) << reader;
      ASSERT_EQ(drawn->height, c.pageHeight) << reader;
      for (size_t i = 0; i < s.placed.size(); i++) {
        const PageBox &cell = s.placed[i].cell, &p = s.placed[i].picture;
        ExpectFramedPicture(Crop(*drawn, cell),
                            PageBox{p.left - cell.left, p.top - cell.top, p.width, p.height},
                            reader + ", page " + std::to_string(s.page) + ", cell " + std::to_string(i + 1));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CliGrid, testing::ValuesIn(kGrids),
                         [](const testing::TestParamInfo<GridCase> &info) { return info.param.name; });

// ---- each picture stored once

TEST_F(CliStructure, APictureShownOftenIsStoredOnce) {
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir_->path()) + " && cp wide.jpg copy.jpg").status, 0);
  CommandResult r = Run("-o once.xps wide.jpg tall.jpg ./wide.jpg copy.jpg wide.jpg");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<PackageEntry> entries = ReadPackage(Path("once.xps"));
  std::vector<std::string> images;
  for (const PackageEntry &e : entries)
    if (e.name.find("Resources/Images/") != std::string::npos) images.push_back(e.name);
  EXPECT_EQ(images, (std::vector<std::string>{"Documents/1/Resources/Images/1.JPG",
                                              "Documents/1/Resources/Images/2.JPG"}));
  for (int page : {1, 3, 4, 5}) {
    const std::string name = "Documents/1/Pages/" + std::to_string(page) + ".fpage";
    EXPECT_NE(EntryData(entries, name).find("ImageSource=\"/Documents/1/Resources/Images/1.JPG\""),
              std::string::npos) << name;
    EXPECT_NE(EntryData(entries, "Documents/1/Pages/_rels/" + std::to_string(page) + ".fpage.rels")
                  .find("Target=\"/Documents/1/Resources/Images/1.JPG\""),
              std::string::npos) << name;
  }
  std::vector<Raster> gx;
  ASSERT_TRUE(DrawWithLibgxps(Path("once.xps"), 5, dir_->path(), gx));
  Raster mu;
  ASSERT_TRUE(DrawWithMupdf(Path("once.xps"), 4, dir_->path(), mu));
  ExpectFramedPicture(mu, PageBox{10, 271, 773, 580}, "mutool, page 4");
  ExpectFramedPicture(gx[3], PageBox{10, 271, 773, 580}, "xpstopng, page 4");
}

TEST_F(CliStructure, APictureStoredOnceIsWrittenOnEveryPage) {
  CommandResult r = Run("-v -o told.xps wide.jpg wide.jpg tall.jpg");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string wide = std::to_string(ReadFileBytes(Path("wide.jpg")).size()),
                    tall = std::to_string(ReadFileBytes(Path("tall.jpg")).size());
  // The second page's picture adds no bytes: it is the first's.
  EXPECT_EQ(r.err, "toxps: page 1 of 3: 'wide.jpg', stored unchanged, " + wide + " bytes\n"
                   "toxps: page 2 of 3: 'wide.jpg', the same picture as page 1\n"
                   "toxps: page 3 of 3: 'tall.jpg', stored unchanged, " + tall + " bytes\n"
                   "toxps: wrote 3 pages to 'told.xps'\n");
}

// The summary counts the document's pages: a file's several, the cells of
// a grid filled.
TEST_F(CliStructure, TheVerboseSummaryCountsPages) {
  WriteFileBytes(Path("three.tif"), MakeTiff({TiffSpec(), TiffSpec(), TiffSpec()}));
  const struct {
    const char *args, *summary;
  } cases[] = {
      {"-o s1.xps wide.jpg three.tif", "toxps: wrote 4 pages to 's1.xps'\n"},
      {"--layout 2x1 -o s2.xps wide.jpg three.tif tall.jpg", "toxps: wrote 3 pages to 's2.xps'\n"},
      {"--layout 2x2 -o s3.xps wide.jpg tall.jpg", "toxps: wrote 1 page to 's3.xps'\n"},
  };
  for (const auto &c : cases) {
    CommandResult r = Run(std::string("-v ") + c.args);
    ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
    size_t last = r.err.rfind("toxps: wrote ");
    EXPECT_EQ(last == std::string::npos ? r.err : r.err.substr(last), c.summary) << c.args;
  }
}

// ---- turning

struct TurnCase {
  const char *name;
  const char *args;
  const char *picture;
  PageBox box;
};

// A4's box for an upright landscape picture, and for a portrait one.
const TurnCase kTurns[] = {
    {"Rotate90", "--rotate 90", "wide.jpg", {10, 45, 773, 1031}},
    {"Rotate180", "--rotate 180", "wide.jpg", {10, 271, 773, 580}},
    {"Rotate270AfterExif", "--rotate 270", "turned.jpg", {10, 271, 773, 580}},
    {"ExifApplied", "", "turned.jpg", {10, 45, 773, 1031}},
    {"ExifIgnored", "--exif-orientation ignore", "turned.jpg", {10, 271, 773, 580}},
};

void PrintTo(const TurnCase &c, std::ostream *os) { *os << c.name; }

class CliTurn : public CliStructure, public testing::WithParamInterface<TurnCase> {};

TEST_P(CliTurn, DrawnInTheTurnedBoxByBothReaders) {
  const TurnCase &c = GetParam();
  const std::string document = std::string(c.name) + ".xps";
  CommandResult r = Run(std::string(c.args) + " -o " + document + " " + c.picture);
  ASSERT_EQ(r.status, 0) << r.err;
  Raster mu;
  ASSERT_TRUE(DrawWithMupdf(Path(document), 1, dir_->path(), mu));
  ExpectFramedPicture(mu, c.box, "mutool");
  std::vector<Raster> gx;
  ASSERT_TRUE(DrawWithLibgxps(Path(document), 1, dir_->path(), gx));
  ExpectFramedPicture(gx[0], c.box, "xpstopng");
}

INSTANTIATE_TEST_SUITE_P(Turns, CliTurn, testing::ValuesIn(kTurns),
                         [](const testing::TestParamInfo<TurnCase> &info) { return info.param.name; });

// ---- every reader alike: MuPDF's resolution stated in JFIF, which libgxps reads alone

enum class JfifChange { kNone, kInserted, kRestated };

struct JfifCase {
  const char *name;
  int jfifUnit;  // the file's JFIF segment (-1: none): unit, X and Y density
  int jfifX, jfifY;
  std::optional<ExifSpec> exif;
  bool photoshop;  // a Photoshop segment of 150 dpi, first
  int components;
  JfifChange change;  // what the part has by default
  int xdpi, ydpi;     // MuPDF's reading, which the part states in JFIF
  PageBox box;        // A4's box for the 600 x 400 picture at that resolution
};

// Square resolutions give the pixels' shape; 72 x 144 and 96 x 150 are wider.
const PageBox kSquareBox{10, 303, 773, 515}, kBox72x144{10, 432, 773, 258},
    kBox96x150{10, 396, 773, 330};

const JfifCase kJfifCases[] = {
    {"ExifOnly", -1, 0, 0, ExifSpec{150, 1, 150, 1}, false, 3, JfifChange::kInserted, 150, 150, kSquareBox},
    {"PhotoshopOnly", -1, 0, 0, std::nullopt, true, 3, JfifChange::kInserted, 150, 150, kSquareBox},
    {"JfifAgrees", 1, 150, 150, ExifSpec{150, 1, 150, 1}, false, 3, JfifChange::kNone, 150, 150, kSquareBox},
    {"NoResolution", -1, 0, 0, std::nullopt, false, 3, JfifChange::kNone, 96, 96, kSquareBox},
    {"CmykExifOnly", -1, 0, 0, ExifSpec{150, 1, 150, 1}, false, 4, JfifChange::kInserted, 150, 150, kSquareBox},
    {"ExifNonSquare", -1, 0, 0, ExifSpec{72, 1, 144, 1}, false, 3, JfifChange::kInserted, 72, 144, kBox72x144},
    {"ExifOneAxis96", -1, 0, 0, ExifSpec{96, 1, 150, 1}, false, 3, JfifChange::kInserted, 96, 150, kBox96x150},
    {"JfifOneAxis96", 1, 96, 150, std::nullopt, false, 3, JfifChange::kNone, 96, 150, kBox96x150},
    {"Jfif72Exif300", 1, 72, 72, ExifSpec{300, 1, 300, 1}, false, 3, JfifChange::kRestated, 300, 300, kSquareBox},
    {"JfifAspectExif180", 0, 1, 1, ExifSpec{180, 1, 180, 1}, false, 3, JfifChange::kRestated, 180, 180, kSquareBox},
    {"Jfif72ExifNonSquare", 1, 72, 72, ExifSpec{72, 1, 144, 1}, false, 3, JfifChange::kRestated, 72, 144, kBox72x144},
    {"JfifCentimetres", 2, 38, 38, std::nullopt, false, 3, JfifChange::kRestated, 96, 96, kSquareBox},
    {"JfifDensityZero", 1, 0, 0, std::nullopt, false, 3, JfifChange::kRestated, 96, 96, kSquareBox},
};

void PrintTo(const JfifCase &c, std::ostream *os) { *os << c.name; }

std::string Big16(int v) { return {char(v >> 8), char(v & 0xFF)}; }

// What the part holds: the file, a segment after its SOI, or its own
// segment's unit and densities (after FF D8, FF E0, length, "JFIF\0" and the
// version of the segment libjpeg writes first) made anew.
std::string ExpectedPart(const JfifCase &c, const std::string &file) {
  const std::string density = "\x01" + Big16(c.xdpi) + Big16(c.ydpi);
  switch (c.change) {
    case JfifChange::kNone: return file;
    case JfifChange::kInserted:
      return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13) + density +
             std::string(2, '\0') + file.substr(2);
    case JfifChange::kRestated: return file.substr(0, 13) + density + file.substr(18);
  }
  return std::string();
}

class CliJfif : public CliStructure, public testing::WithParamInterface<JfifCase> {};

TEST_P(CliJfif, BothReadersSizeThePictureAlike) {
  const JfifCase &c = GetParam();
  JpegSpec spec;
  spec.width = 600, spec.height = 400;
  spec.components = c.components;
  spec.content = JpegContent::kFramed;
  spec.frameWidth = 12;
  spec.jfif = c.jfifUnit >= 0;
  spec.jfifUnit = c.jfifUnit, spec.jfifX = c.jfifX, spec.jfifY = c.jfifY;
  if (c.components == 4) {  // inverted, as Adobe stores it: all inks round a light blue
    const unsigned char frame[4] = {0, 0, 0, 0}, inside[4] = {195, 235, 255, 255};
    std::copy(frame, frame + 4, spec.frame);
    std::copy(inside, inside + 4, spec.fill);
  }
  if (c.photoshop) spec.segments = {{0xED, MakePhotoshopSegment(150, 150)}};
  spec.exif = c.exif;
  const std::string file = MakeJpeg(spec), picture = std::string(c.name) + ".jpg";
  ASSERT_TRUE(c.change != JfifChange::kRestated || file.compare(6, 5, std::string("JFIF\0", 5)) == 0);
  WriteFileBytes(Path(picture), file);
  const std::string image = "Documents/1/Resources/Images/1.JPG";

  const std::string cmyk = c.components != 4 ? "" :
      "toxps: warning: page 1: '" + picture + "': CMYK JPEG data, which some XPS readers (libgxps "
      "before 0.3.3) show as no picture at all\n";
  const std::string plainName = std::string(c.name) + "-plain.xps";
  CommandResult plain = Run("--jfif=false -o " + plainName + " " + picture);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, cmyk + (c.change != JfifChange::kNone
                                   ? "toxps: warning: 1 page has its picture's resolution only in "
                                     "Exif or Photoshop data, which libgxps does not read, or "
                                     "otherwise in JFIF: it shows it at another size than MuPDF; "
                                     "--jfif states it for both\n"
                                   : ""));
  EXPECT_TRUE(EntryData(ReadPackage(Path(plainName)), image) == file) << "--jfif=false changed the file";

  const std::string document = std::string(c.name) + ".xps";
  CommandResult r = Run("-o " + document + " " + picture);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, cmyk);
  EXPECT_TRUE(EntryData(ReadPackage(Path(document)), image) == ExpectedPart(c, file));
  EXPECT_EQ(Run("--jfif -o " + document + "2 " + picture).err, cmyk);
  EXPECT_TRUE(ReadFileBytes(Path(document + "2")) == ReadFileBytes(Path(document)))
      << "--jfif is the default";
  // A reader that took another resolution would crop the picture in its box
  // or leave part of it empty.
  Raster mu;
  ASSERT_TRUE(DrawWithMupdf(Path(document), 1, dir_->path(), mu));
  ExpectFramedPicture(mu, c.box, "mutool");
  if (c.components == 4) return;  // libgxps 0.3.2 draws no CMYK picture at all
  std::vector<Raster> gx;
  ASSERT_TRUE(DrawWithLibgxps(Path(document), 1, dir_->path(), gx));
  ExpectFramedPicture(gx[0], c.box, "xpstopng");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CliJfif, testing::ValuesIn(kJfifCases),
                         [](const testing::TestParamInfo<JfifCase> &info) { return info.param.name; });

// Past 65535 dpi JFIF has no room for MuPDF's resolution: the page is written
// as it is, and told apart, since the option that would mend it is on.
TEST_F(CliStructure, JfifCannotStateAResolutionPast16Bits) {
  JpegSpec spec;
  spec.width = 800, spec.height = 800;  // 800 px at 70000 dpi: more than one unit of 1/96 inch
  spec.jfif = false;
  spec.exif = ExifSpec{70000, 1, 70000, 1};
  const std::string file = MakeJpeg(spec);
  WriteFileBytes(Path("fine.jpg"), file);
  CommandResult r = Run("-o fine.xps fine.jpg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "toxps: warning: page 1: 'fine.jpg': a resolution of 70000 x 70000 dpi, which "
                   "JFIF cannot state: libgxps shows it at another size than MuPDF\n");
  EXPECT_TRUE(EntryData(ReadPackage(Path("fine.xps")), "Documents/1/Resources/Images/1.JPG") == file);
}

// ---- every reader alike: MuPDF's resolution stated in a PNG's first pHYs,
// the one libpng (so libgxps) reads, each axis apart

enum class PhysChange { kNone, kRestated, kInserted };

struct PhysCase {
  const char *name;
  std::vector<std::string> before, after;  // pHYs bodies before IDAT and after it
  PhysChange change;                       // what the part has by default
  uint32_t perMetre;                       // the pHYs stated: MuPDF's X on both axes
};

const PhysCase kPhysCases[] = {
    {"Square", {PhysBody(11811, 11811, 1)}, {}, PhysChange::kNone, 0},
    {"None", {}, {}, PhysChange::kNone, 0},
    {"AspectOnly", {PhysBody(2, 1, 0)}, {}, PhysChange::kNone, 0},
    {"NotSquare", {PhysBody(11811, 2835, 1)}, {}, PhysChange::kRestated, 11811},
    {"AxesEqualInDots", {PhysBody(2835, 2836, 1)}, {}, PhysChange::kNone, 0},
    {"TwoBeforeImageData", {PhysBody(2835, 2835, 1), PhysBody(11811, 11811, 1)}, {}, PhysChange::kRestated, 11811},
    {"AfterImageData", {}, {PhysBody(2835, 2835, 1)}, PhysChange::kInserted, 2835},
    {"AspectThenAfterImageData", {PhysBody(1, 1, 0)}, {PhysBody(11811, 11811, 1)}, PhysChange::kRestated, 11811},
};

void PrintTo(const PhysCase &c, std::ostream *os) { *os << c.name; }

// A framed 600 x 400 RGB picture with these pHYs chunks round its image data.
std::string FramedPngWith(const PhysCase &c) {
  PngSpec spec;
  spec.width = 600, spec.height = 400;
  for (int y = 0; y < spec.height; y++)
    for (int x = 0; x < spec.width; x++) {
      bool frame = x < 12 || y < 12 || x >= spec.width - 12 || y >= spec.height - 12;
      const unsigned char rgb[3] = {static_cast<unsigned char>(frame ? 20 : 230),
                                    static_cast<unsigned char>(frame ? 20 : 200),
                                    static_cast<unsigned char>(frame ? 40 : 150)};
      spec.pixels.insert(spec.pixels.end(), rgb, rgb + 3);
    }
  std::string png = MakePng(spec);
  const size_t ihdrEnd = 8 + 25, iend = png.size() - 12;
  std::string before, after;
  for (const std::string &b : c.before) before += PngChunk("pHYs", b);
  for (const std::string &b : c.after) after += PngChunk("pHYs", b);
  return png.substr(0, ihdrEnd) + before + png.substr(ihdrEnd, iend - ihdrEnd) + after + png.substr(iend);
}

class CliPhys : public CliStructure, public testing::WithParamInterface<PhysCase> {};

TEST_P(CliPhys, EveryReaderSizesThePictureAlike) {
  const PhysCase &c = GetParam();
  const std::string file = FramedPngWith(c), picture = std::string(c.name) + ".png";
  ASSERT_GT(file.size(), 100u);
  WriteFileBytes(Path(picture), file);
  const std::string image = "Documents/1/Resources/Images/1.PNG";
  std::string expected = file;
  const std::string stated = PngChunk("pHYs", PhysBody(c.perMetre, c.perMetre, 1));
  if (c.change == PhysChange::kRestated) expected.replace(8 + 25, 21, stated);
  if (c.change == PhysChange::kInserted) expected.insert(8 + 25, stated);

  const std::string plainName = std::string(c.name) + "-plain.xps";
  CommandResult plain = Run("--jfif=false -o " + plainName + " " + picture);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_TRUE(EntryData(ReadPackage(Path(plainName)), image) == file) << "--jfif=false changed the file";

  const std::string document = std::string(c.name) + ".xps";
  CommandResult r = Run("-o " + document + " " + picture);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(EntryData(ReadPackage(Path(document)), image) == expected);
  // Square pixels, whatever the resolution: the page's box is MuPDF's.
  Raster mu;
  ASSERT_TRUE(DrawWithMupdf(Path(document), 1, dir_->path(), mu));
  ExpectFramedPicture(mu, kSquareBox, "mutool");
  std::vector<Raster> gx;
  ASSERT_TRUE(DrawWithLibgxps(Path(document), 1, dir_->path(), gx));
  ExpectFramedPicture(gx[0], kSquareBox, "xpstopng");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CliPhys, testing::ValuesIn(kPhysCases),
                         [](const testing::TestParamInfo<PhysCase> &info) { return info.param.name; });

TEST_F(CliStructure, TheReadersWarningCountsThePages) {
  JpegSpec spec;
  spec.jfif = false;
  spec.exif = ExifSpec{72, 1, 72, 1};
  WriteFileBytes(Path("exif72.jpg"), MakeJpeg(spec));
  CommandResult r = Run("--jfif=false -o counted.xps exif72.jpg wide.jpg exif72.jpg ./exif72.jpg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("toxps: warning: 3 pages have their pictures' resolution only in Exif", 0), 0u)
      << r.err;
  EXPECT_EQ(Run("-q --jfif=false -o counted.xps exif72.jpg").err, "");
}

// ---- what is refused

struct Refusal {
  const char *args;
  const char *message;  // the start of the one line after "toxps: "
};

const Refusal kRefusals[] = {
    {"--layout 0x2", "bad layout '0x2'"},
    {"--layout 2", "bad layout '2'"},
    {"--layout 101x1", "bad layout '101x1'"},
    {"--layout 1x999", "bad layout '1x999'"},
    {"--layout 2x-1", "bad layout '2x-1'"},
    {"--rotate 45", "bad rotate '45'"},
    {"--exif-orientation sideways", "bad exif-orientation 'sideways'"},
    {"--layout 2x2 --pagesize picture", "a layout of several pictures a page needs a page size"},
    {"--layout 2x2 --auto-orient", "--auto-orient turns a page for its one picture"},
    {"--layout 4x1 --gap 300", "a layout of 4x1 with a gap of 300 px leaves no room"},
};

TEST_F(CliStructure, BadStructureOptionsAreUsageErrors) {
  for (const Refusal &c : kRefusals) {
    CommandResult r = Run(std::string(c.args) + " -o refused.xps wide.jpg");
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err.rfind(std::string("toxps: ") + c.message, 0), 0u) << c.args << ": " << r.err;
    EXPECT_FALSE(Exists(Path("refused.xps"))) << c.args;
  }
}

// ---- never a blank page: what MuPDF would draw as nothing is refused

// MuPDF sizes a picture in whole units, width * 96 / xdpi truncated: under
// one unit on either axis it draws nothing.
TEST_F(CliStructure, PicturesMuPdfWouldDrawAsNothingAreRefused) {
  TiffSpec tiny;
  tiny.width = tiny.height = 32;
  tiny.xres = tiny.yres = 6153, tiny.unit = 3;
  TiffSpec plain;
  JpegSpec exif;
  exif.width = 32, exif.height = 24;
  exif.jfif = false;
  exif.exif = ExifSpec{70000, 1, 70000, 1};
  JpegSpec oneAxis;
  oneAxis.width = 600, oneAxis.height = 400;
  oneAxis.jfifUnit = 1, oneAxis.jfifX = 96, oneAxis.jfifY = 65535;  // 400 px: 0.59 units
  PngSpec png;
  png.width = 3, png.height = 2;
  png.pixels.assign(png.RowBytes() * png.height, 0x80);
  png.pixelsPerMetre = 11811;  // 300 dpi
  const struct {
    const char *name;
    std::string bytes;
    const char *reason;  // after "toxps: "
  } cases[] = {
      {"tiny.tif", MakeTiff({tiny}), "page 1: 'tiny.tif': 32 x 32 pixels at 15628 x 15628 dpi"},
      {"second.tif", MakeTiff({plain, tiny}), "page 2: 'second.tif': 32 x 32 pixels at 15628 x 15628 dpi"},
      {"exif.jpg", MakeJpeg(exif), "page 1: 'exif.jpg': 32 x 24 pixels at 70000 x 70000 dpi"},
      {"axis.jpg", MakeJpeg(oneAxis), "page 1: 'axis.jpg': 600 x 400 pixels at 96 x 65535 dpi"},
      {"tiny.png", MakePng(png), "page 1: 'tiny.png': 3 x 2 pixels at 300 x 300 dpi"},
  };
  for (const auto &c : cases) {
    WriteFileBytes(Path(c.name), c.bytes);
    CommandResult r = Run("-o refused.xps " + std::string(c.name));
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, std::string("toxps: ") + c.reason +
                         ": less than 1/96 inch, which MuPDF draws as nothing\n");
    EXPECT_FALSE(Exists(Path("refused.xps"))) << c.name;
  }
  // One unit exactly is drawn: 32 px at 3072 dpi.
  exif.exif = ExifSpec{3072, 1, 2304, 1};
  WriteFileBytes(Path("unit.jpg"), MakeJpeg(exif));
  CommandResult r = Run("-o unit.xps unit.jpg");
  ASSERT_EQ(r.status, 0) << r.err;
  // A square of 1 x 1 units, as large as A4's margin allows.
  const PageBox box{10, 174, 773, 773};
  Raster mu;
  ASSERT_TRUE(DrawWithMupdf(Path("unit.xps"), 1, dir_->path(), mu));
  ExpectPictureInBox(mu, box, "mutool");
  std::vector<Raster> gx;
  ASSERT_TRUE(DrawWithLibgxps(Path("unit.xps"), 1, dir_->path(), gx));
  ExpectPictureInBox(gx[0], box, "xpstopng");
}

// The readers draw a JPEG that ends before its end marker cut short: written,
// with a warning.
TEST_F(CliStructure, AJpegCutShortIsWrittenWithAWarning) {
  JpegSpec spec;
  spec.width = 600, spec.height = 400;
  spec.content = JpegContent::kFramed;
  spec.frameWidth = 12;
  spec.jfifUnit = 1, spec.jfifX = spec.jfifY = 96;
  std::string whole = MakeJpeg(spec);
  WriteFileBytes(Path("cut.jpg"), whole.substr(0, whole.size() * 2 / 3));
  CommandResult r = Run("-o cut.xps wide.jpg cut.jpg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "toxps: warning: page 2: 'cut.jpg': a JPEG file that ends before its end "
                   "marker: the readers show the picture cut short\n");
  EXPECT_EQ(Run("-o whole.xps wide.jpg").err, "");
  EXPECT_EQ(Run("-q -o cut.xps cut.jpg").err, "");
}

}  // namespace
