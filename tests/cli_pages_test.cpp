// The page options of the built toxps program as readers see them: for each
// case the page the program wrote (its size, the picture's box, the brush's
// viewbox), the job ticket's paper, and page 1 drawn at 96 dpi by MuPDF and
// by libgxps, the picture's frame showing on all four sides of its box.
// Boxes are worked out by hand from the layout rules: the plug-in's fit
// (ratios compared, the limiting side filled, the other scaled with halves
// rounded away from zero, the box centred with an odd unit left over at the
// right or bottom) and the picture's own size in 1/96 inch for shrink and for
// pages of the picture's size.
#include <gtest/gtest.h>

#include <string>

#include "jpeg_fixture.h"
#include "package_reader.h"
#include "raster.h"
#include "run_command.h"

namespace {

struct Picture {
  const char *name;
  int width, height, dpi;
};

// Framed, so that a crop or a shrunken drawing shows; JFIF resolutions,
// which both readers take, and none small at a high resolution, which MuPDF
// would size to whole units.
const Picture kPictures[] = {
    {"wide.jpg", 800, 600, 96},
    {"tall.jpg", 600, 800, 96},
    {"small.jpg", 96, 48, 96},
    {"wide72.jpg", 800, 600, 72},
    {"little.jpg", 320, 240, 96},
    {"square.jpg", 400, 400, 96},
};

struct PageCase {
  const char *name;     // of the test
  const char *args;     // the options before -o
  const char *picture;  // one of kPictures
  int32_t pageWidth, pageHeight;
  PageBox box;
  const char *viewbox;  // its width and height
  const char *media;    // the ticket's psk: keyword, "" for no media size
  int32_t mediaWidth, mediaHeight;  // micrometres, portrait
  bool landscape;                   // the ticket's orientation
};

// wide.jpg is 800 x 600 units, too wide for every portrait page inside a
// margin of 10: the width is filled there, the height on most landscape pages.
const PageCase kCases[] = {
    // Named sizes, portrait and landscape: the paper in the ticket stays portrait.
    {"A3", "--pagesize A3", "wide.jpg", 1122, 1587, {10, 380, 1102, 827}, "800,600", "ISOA3", 297000, 420000, false},
    {"A3Landscape", "--pagesize A3-landscape", "wide.jpg", 1587, 1122, {59, 10, 1469, 1102}, "800,600", "ISOA3", 297000, 420000, true},
    {"A4", "--pagesize A4", "wide.jpg", 793, 1122, {10, 271, 773, 580}, "800,600", "ISOA4", 210000, 297000, false},
    {"A4Landscape", "--pagesize a4-Landscape", "wide.jpg", 1122, 793, {45, 10, 1031, 773}, "800,600", "ISOA4", 210000, 297000, true},
    {"A5", "--pagesize A5", "wide.jpg", 559, 793, {10, 194, 539, 404}, "800,600", "ISOA5", 148000, 210000, false},
    {"A5Landscape", "--pagesize A5-landscape", "wide.jpg", 793, 559, {37, 10, 719, 539}, "800,600", "ISOA5", 148000, 210000, true},
    {"B5", "--pagesize B5", "wide.jpg", 665, 944, {10, 230, 645, 484}, "800,600", "ISOB5Envelope", 176000, 250000, false},
    {"B5Landscape", "--pagesize B5-landscape", "wide.jpg", 944, 665, {42, 10, 860, 645}, "800,600", "ISOB5Envelope", 176000, 250000, true},
    {"Letter", "--pagesize Letter", "wide.jpg", 816, 1056, {10, 229, 796, 597}, "800,600", "NorthAmericaLetter", 215900, 279400, false},
    {"LetterLandscape", "--pagesize letter-landscape", "wide.jpg", 1056, 816, {10, 19, 1036, 777}, "800,600", "NorthAmericaLetter", 215900, 279400, true},
    {"Legal", "--pagesize Legal", "wide.jpg", 816, 1344, {10, 373, 796, 597}, "800,600", "NorthAmericaLegal", 215900, 355600, false},
    {"LegalLandscape", "--pagesize Legal-landscape", "wide.jpg", 1344, 816, {141, 10, 1061, 796}, "800,600", "NorthAmericaLegal", 215900, 355600, true},
    {"Tabloid", "--pagesize Tabloid", "wide.jpg", 1056, 1632, {10, 427, 1036, 777}, "800,600", "NorthAmericaTabloid", 279400, 431800, false},
    {"TabloidLandscape", "--pagesize Tabloid-landscape", "wide.jpg", 1632, 1056, {125, 10, 1381, 1036}, "800,600", "NorthAmericaTabloid", 279400, 431800, true},
    // Sizes of the user's own: no paper named, the orientation from the sides.
    {"CustomLandscape", "--pagesize 200x100mm", "wide.jpg", 755, 377, {139, 10, 476, 357}, "800,600", "", 0, 0, true},
    {"CustomPortrait", "--pagesize 8x10in", "wide.jpg", 768, 960, {10, 199, 748, 561}, "800,600", "", 0, 0, false},
    // Every page its picture's size at the picture's resolution.
    {"Picture", "--pagesize picture", "wide.jpg", 800, 600, {0, 0, 800, 600}, "800,600", "", 0, 0, false},
    {"PictureAt72Dpi", "--pagesize picture", "wide72.jpg", 1067, 800, {0, 0, 1067, 800}, "1066.6667,800", "", 0, 0, false},
    // Margins.
    {"NoMargin", "--margin 0", "wide.jpg", 793, 1122, {0, 263, 793, 595}, "800,600", "ISOA4", 210000, 297000, false},
    {"InchMargin", "--margin 1in", "wide.jpg", 793, 1122, {96, 335, 601, 451}, "800,600", "ISOA4", 210000, 297000, false},
    // Shrink: the picture's own size, centred, when it fits; else as into.
    {"ShrinkSmall", "--fit shrink", "small.jpg", 793, 1122, {348, 537, 96, 48}, "96,48", "ISOA4", 210000, 297000, false},
    {"ShrinkLarge", "--fit shrink", "wide.jpg", 793, 1122, {10, 271, 773, 580}, "800,600", "ISOA4", 210000, 297000, false},
    // Higher than the page is wide, lower than it is high: it fits as it is.
    {"ShrinkTall", "--fit shrink", "tall.jpg", 793, 1122, {96, 161, 600, 800}, "600,800", "ISOA4", 210000, 297000, false},
    // 768 x 288 units fit; 808.4 x 303.2 do not, and keep that shape fitted.
    {"Dpi40x80Shrink", "--dpi 40x80 --fit shrink", "little.jpg", 793, 1122, {12, 417, 768, 288}, "320,240", "ISOA4", 210000, 297000, false},
    {"Dpi38x76Shrink", "--dpi 38x76 --fit shrink", "little.jpg", 793, 1122, {10, 416, 773, 290}, "320,240", "ISOA4", 210000, 297000, false},
    // Auto-orient turns the page to the picture, either way; the ticket keeps
    // the size asked for.
    {"AutoOrientLandscapePicture", "--auto-orient", "wide.jpg", 1122, 793, {45, 10, 1031, 773}, "800,600", "ISOA4", 210000, 297000, false},
    {"AutoOrientPortraitPicture", "--auto-orient", "tall.jpg", 793, 1122, {10, 45, 773, 1031}, "600,800", "ISOA4", 210000, 297000, false},
    {"AutoOrientOntoPortrait", "--pagesize A4-landscape --auto-orient", "tall.jpg", 793, 1122, {10, 45, 773, 1031}, "600,800", "ISOA4", 210000, 297000, true},
    // A square picture has no orientation to turn the page to.
    {"AutoOrientSquarePicture", "--pagesize A4-landscape --auto-orient", "square.jpg", 1122, 793, {174, 10, 773, 773}, "400,400", "ISOA4", 210000, 297000, true},
    // A resolution override makes the picture that many inches, but the
    // viewbox stays in the file's own resolution, the one readers measure
    // the picture by: anything else crops or shrinks it. Into fills the same box.
    {"Dpi300", "--dpi 300", "wide.jpg", 793, 1122, {10, 271, 773, 580}, "800,600", "ISOA4", 210000, 297000, false},
    // Resolutions that differ make a shape of their own, 256 x 384 units here;
    // the box takes it, fitted or not.
    {"Dpi300x150", "--dpi 300x150", "wide.jpg", 793, 1122, {29, 10, 735, 1102}, "800,600", "ISOA4", 210000, 297000, false},
    {"Dpi300x150AutoOrient", "--dpi 300x150 --auto-orient", "wide.jpg", 793, 1122, {29, 10, 735, 1102}, "800,600", "ISOA4", 210000, 297000, false},
    {"Dpi300Shrink", "--dpi 300 --fit shrink", "wide.jpg", 793, 1122, {268, 465, 256, 192}, "800,600", "ISOA4", 210000, 297000, false},
    {"Dpi300x150Shrink", "--dpi 300x150 --fit shrink", "wide.jpg", 793, 1122, {268, 369, 256, 384}, "800,600", "ISOA4", 210000, 297000, false},
    {"Dpi300Picture", "--dpi 300 --pagesize picture", "wide.jpg", 256, 192, {0, 0, 256, 192}, "800,600", "", 0, 0, false},
    {"Dpi96OnA72DpiPicture", "--dpi 96 --pagesize picture", "wide72.jpg", 800, 600, {0, 0, 800, 600}, "1066.6667,800", "", 0, 0, false},
};

std::string Between(const std::string &text, const std::string &open, const std::string &close) {
  size_t start = text.find(open);
  if (start == std::string::npos) return "<missing " + open + ">";
  start += open.size();
  return text.substr(start, text.find(close, start) - start);
}

std::string Integer(int32_t v) { return "<psf:Value xsi:type=\"xsd:integer\">" + std::to_string(v) + "<"; }

void ExpectPage(const std::string &page, const PageCase &c) {
  const PageBox &b = c.box;
  const std::string l = std::to_string(b.left), t = std::to_string(b.top),
                    r = std::to_string(b.left + b.width), d = std::to_string(b.top + b.height);
  EXPECT_EQ(Between(page, "<FixedPage Width=\"", "\""), std::to_string(c.pageWidth));
  EXPECT_EQ(Between(page, " Height=\"", "\""), std::to_string(c.pageHeight));
  EXPECT_EQ(Between(page, "<Path Data=\"", "\""),
            "M " + l + ", " + t + " L " + l + "," + d + " " + r + "," + d + " " + r + "," + t + " z");
  EXPECT_EQ(Between(page, "Viewport=\"", "\""),
            l + "," + t + "," + std::to_string(b.width) + "," + std::to_string(b.height));
  EXPECT_EQ(Between(page, "Viewbox=\"", "\""), std::string("0,0,") + c.viewbox);
}

void ExpectTicket(const std::string &ticket, const PageCase &c) {
  const std::string feature = "<psf:Feature name=\"psk:PageMediaSize\">";
  if (*c.media) {
    const std::string media = Between(ticket, feature, "</psf:Feature>");
    EXPECT_EQ(Between(media, "<psf:Option name=\"", "\""), std::string("psk:") + c.media);
    EXPECT_EQ(Between(media, "name=\"psk:MediaSizeWidth\">", "/psf:Value>"), Integer(c.mediaWidth));
    EXPECT_EQ(Between(media, "name=\"psk:MediaSizeHeight\">", "/psf:Value>"), Integer(c.mediaHeight));
  } else {
    EXPECT_EQ(ticket.find("psk:PageMediaSize"), std::string::npos) << "a paper is named";
  }
  EXPECT_EQ(Between(ticket, "<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"", "\""),
            c.landscape ? "psk:Landscape" : "psk:Portrait");
}

void ExpectDrawn(const Raster &drawn, const PageCase &c, const std::string &reader) {
  EXPECT_EQ(drawn.width, c.pageWidth) << reader;
  EXPECT_EQ(drawn.height, c.pageHeight) << reader;
  ExpectFramedPicture(drawn, c.box, reader);
}

class CliPages : public testing::TestWithParam<PageCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    for (const Picture &p : kPictures) {
      JpegSpec spec;
      spec.width = p.width, spec.height = p.height;
      spec.content = JpegContent::kFramed;
      spec.frameWidth = p.width / 40 > 4 ? p.width / 40 : 4;
      spec.jfifUnit = 1, spec.jfifX = p.dpi, spec.jfifY = p.dpi;
      WriteFileBytes(*dir_ / p.name, MakeJpeg(spec));
    }
  }
  static void TearDownTestSuite() { delete dir_; }

  static ScratchDir *dir_;
};

ScratchDir *CliPages::dir_ = nullptr;

TEST_P(CliPages, PageTicketAndBothReaders) {
  const PageCase &c = GetParam();
  const std::string in = "cd " + ShellQuote(dir_->path()) + " && ";
  const std::string document = std::string(c.name) + ".xps";
  CommandResult r = RunCommand(in + ShellQuote(TOXPS_CLI) + " " + c.args + " -o " + document + " " +
                               c.picture);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  const std::vector<PackageEntry> entries = ReadPackage(*dir_ / document);
  ExpectPage(EntryData(entries, "Documents/1/Pages/1.fpage"), c);
  ExpectTicket(EntryData(entries, "Metadata/Job_PT.xml"), c);

  Raster drawn;
  ASSERT_TRUE(DrawWithMupdf(*dir_ / document, 1, dir_->path(), drawn));
  ExpectDrawn(drawn, c, "mutool");
  CommandResult gx = RunCommand(in + "xpstopng -r 96 -f 1 -l 1 " + document + " " + c.name);
  ASSERT_EQ(gx.status, 0) << gx.err;
  ASSERT_TRUE(ReadPng(*dir_ / (std::string(c.name) + "-1.png"), drawn));
  ExpectDrawn(drawn, c, "xpstopng");
}

INSTANTIATE_TEST_SUITE_P(Options, CliPages, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PageCase> &info) { return info.param.name; });

}  // namespace
