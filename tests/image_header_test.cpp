// The picture-header reader: JPEG files made by libjpeg, PNG files built
// chunk by chunk, the Exif and Photoshop parsers alone, and the proof that
// LoadBitmap and the page layout take the same resolution from a file.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "page_texts.h"
#include "host/bitmap_type.h"
#include "jpeg_fixture.h"
#include "lua_show.h"
#include "lua_state.h"
#include "package_reader.h"
#include "png_fixture.h"
#include "png_pages.h"
#include "run_command.h"
#include "pictures/image_header.h"
#include "writer/writer.h"
#include "xps/xps_internal.h"

namespace {

// A negative number that no test expects from a reader, so a field still holding it was not
// written.
const int32_t kUntouched = -7;
// The second byte of the segment markers, after 0xFF.
const int kApp1 = 0xE1, kApp2 = 0xE2, kApp13 = 0xED;

// Open descriptors of this process.
int OpenDescriptors() { return int(ListFolder("/proc/self/fd").size()); }

// A header filled with values that a successful read would replace. Tests pass it in to see
// whether a refusal wrote to it. The cutShort and jfif fields keep their defaults.
ImageHeader Untouched() {
  ImageHeader h;
  h.width = h.height = h.xdpi = h.ydpi = kUntouched;
  h.bitDepth = h.orientation = kUntouched;
  h.colour = ColourModel::kPalette;
  h.format = ImageFormat::kPng;
  h.alpha = true;
  return h;
}

// Compares the fields that Untouched sets. cutShort and the jfif fields are left out, so tests
// that care about them check them separately.
bool Same(const ImageHeader &a, const ImageHeader &b) {
  return a.format == b.format && a.width == b.width && a.height == b.height &&
         a.colour == b.colour && a.bitDepth == b.bitDepth && a.alpha == b.alpha &&
         a.xdpi == b.xdpi && a.ydpi == b.ydpi && a.orientation == b.orientation;
}

// Puts the bytes in an unnamed temporary file that goes away when closed. The caller closes it. If
// the file can't be made, the test is marked failed and the result is null, which callers must
// check.
FILE *FileHolding(const std::string &bytes) {
  FILE *file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return nullptr;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Without this the reader would start at the end of what was just written and see an empty file.
  std::rewind(file);
  return file;
}

// What one read gave: its result, the header, the reason for a refusal, the text printed on
// stderr, and the message lines handed back instead of printed.
struct Outcome {
  bool ok;
  ImageHeader h;
  std::string reason, stderrText, kept;
};

// A refused file leaves the header as it was and gives one line of reason.
void ExpectWellRefused(const Outcome &o) {
  // An accepted file has nothing to check here, so ReadFile can call this after any read.
  if (o.ok) return;
  EXPECT_TRUE(Same(o.h, Untouched())) << "a refused file changed the header";
  EXPECT_FALSE(o.reason.empty());
  EXPECT_EQ(o.reason.find('\n'), std::string::npos) << o.reason;
}

// Runs the reader on the bytes through a real file and applies the rules for a refusal, so tests
// using it need not repeat them. Messages go to stderr unless the caller asks otherwise.
Outcome ReadFile(const std::string &bytes, HeaderMessages messages = HeaderMessages::kStderr) {
  Outcome o = {false, Untouched(), "", "", ""};
  FILE *file = FileHolding(bytes);
  // Returns before the capture starts, since a capture left open would disturb the next one.
  if (file == nullptr) return o;
  testing::internal::CaptureStderr();
  o.ok = ReadImageHeader(file, &o.h, &o.reason, messages, &o.kept);
  // This also ends the capture, so failures reported below reach the real stderr.
  o.stderrText = testing::internal::GetCapturedStderr();
  std::fclose(file);
  ExpectWellRefused(o);
  return o;
}

// ---- JPEG

JpegSpec Jfif(int components, int unit, int x, int y) {
  // The base of most JPEG cases. Width and height differ, so a reader that swaps them is noticed.
  JpegSpec s;
  s.width = 37;
  s.height = 23;
  s.components = components;
  s.jfifUnit = unit;
  s.jfifX = x;
  s.jfifY = y;
  return s;
}

// With no JFIF segment, the expected resolution is 96 on both axes unless another segment supplies
// one.
JpegSpec NoJfif(int components) {
  JpegSpec s = Jfif(components, 0, 1, 1);
  s.jfif = false;
  return s;
}

// This and the next helpers take the spec by value and return the changed copy, so they can be
// nested inside a table row.
JpegSpec Progressive(JpegSpec s) {
  s.progressive = true;
  return s;
}

// Taller than wide, where Jfif's size is wider than tall.
JpegSpec Portrait(JpegSpec s) {
  s.width = 19;
  s.height = 52;
  return s;
}

JpegSpec WithExif(JpegSpec s, ExifSpec e) {
  s.exif = e;
  return s;
}

// Segments written before the Exif one (if any), in this order.
JpegSpec With(JpegSpec s, std::vector<JpegSegment> segments) {
  s.segments = std::move(segments);
  return s;
}

// Asks for the rationals ahead of the directory entries that point to them. The parser accepts a
// value only after its entry, so such a resolution is not found.
ExifSpec ValuesFirst(ExifSpec e) {
  e.valuesFirst = true;
  return e;
}

std::string PhotoshopWithout0x03ED() {
  std::string segment = MakePhotoshopSegment(200, 150);
  // The id follows the 14 bytes of "Photoshop 3.0" with its zero and the 4 of "8BIM", hence offset
  // 18. The two bytes make 0x0404, so a search for 0x03ED finds nothing.
  segment[18] = 0x04, segment[19] = 0x04;  // the resource's id: IPTC data instead
  return segment;
}

// The values are X's numerator and denominator, Y's, the unit, and whether the byte order is
// big-endian. Unit 2 is inches and 3 centimetres.
const ExifSpec kExif300{300, 1, 300, 1, 2, false};
// Only X's denominator is zero. Y would be usable at 200, yet the cases expect the whole Exif
// resolution to be dropped.
const ExifSpec kExifZeroDen{300, 0, 200, 1, 2, false};
// The length is given because the text holds a zero byte, at which a plain C string would end: 12
// bytes of identifier, 2 of numbering and 20 of text make 34.
const std::string kIcc("ICC_PROFILE\0\1\1" "not really a profile", 34);

// A file to make and what the reader must say of it. The expected size is not listed, as it is the
// spec's own.
struct JpegCase {
  const char *name;
  JpegSpec spec;
  ColourModel colour;
  int32_t xdpi, ydpi;
};

const ColourModel kGray = ColourModel::kGray, kRgb = ColourModel::kRgb,
                  kCmyk = ColourModel::kCmyk;

// Of the segments MuPDF saves (APP1, APP2, APP13) only the first is looked
// at: Exif with a usable resolution decides alone, else Photoshop's, else JFIF.
const JpegCase kJpegCases[] = {
    {"gray", Jfif(1, 1, 72, 72), kGray, 72, 72},
    {"colour", Jfif(3, 1, 72, 72), kRgb, 72, 72},
    {"colour portrait", Portrait(Jfif(3, 1, 72, 72)), kRgb, 72, 72},
    {"CMYK with Adobe segment", NoJfif(4), kCmyk, 96, 96},
    {"gray progressive", Progressive(Jfif(1, 1, 72, 72)), kGray, 72, 72},
    {"colour progressive", Progressive(Jfif(3, 1, 72, 72)), kRgb, 72, 72},
    {"no APP segment at all", NoJfif(3), kRgb, 96, 96},
    {"gray without any segment", NoJfif(1), kGray, 96, 96},
    {"JFIF unit 0 is an aspect ratio", Jfif(3, 0, 72, 72), kRgb, 96, 96},
    {"JFIF unit 1, non-square", Jfif(3, 1, 300, 150), kRgb, 300, 150},
    {"JFIF unit 1, one density 0", Jfif(3, 1, 0, 200), kRgb, 96, 200},
    {"JFIF unit 2 truncates", Jfif(3, 2, 118, 100), kRgb, 299, 254},
    {"JFIF 38 dots per cm is 96 dpi", Jfif(3, 2, 38, 38), kRgb, 96, 96},
    {"JFIF unit 2, densities 0", Jfif(3, 2, 0, 0), kRgb, 96, 96},
    {"JFIF unit 3 is unknown", Jfif(3, 3, 300, 300), kRgb, 96, 96},
    {"Exif only", WithExif(NoJfif(3), kExif300), kRgb, 300, 300},
    {"Exif wins over JFIF", WithExif(Jfif(3, 1, 72, 72), {240, 1, 200, 1, 2, false}), kRgb, 240,
     200},
    {"Exif in centimetres", WithExif(NoJfif(3), {118, 1, 1000, 10, 3, false}), kRgb, 299, 254},
    {"Exif big-endian", WithExif(NoJfif(4), {300, 1, 72, 1, 2, true}), kCmyk, 300, 72},
    {"Exif fraction truncates", WithExif(NoJfif(3), {7299, 100, 100, 1, 2, false}), kRgb, 72,
     100},
    {"Exif without a unit, JFIF unread", WithExif(Jfif(1, 1, 72, 72), {150, 1, 150, 1, 0, false}),
     kGray, 96, 96},
    {"Exif unit 1, JFIF unread", WithExif(Jfif(3, 2, 118, 118), {300, 1, 300, 1, 1, false}), kRgb,
     96, 96},
    {"Exif below 1 dpi, JFIF unread", WithExif(Jfif(3, 1, 72, 72), {1, 2, 1, 2, 2, false}), kRgb,
     96, 96},
    {"Exif with one axis below 1 dpi", WithExif(Jfif(3, 1, 72, 72), {300, 1, 1, 3, 2, false}),
     kRgb, 300, 96},
    {"Exif zero denominator: JFIF on both axes", WithExif(Jfif(3, 1, 150, 120), kExifZeroDen),
     kRgb, 150, 120},
    {"Exif beyond 31 bits: JFIF", WithExif(Jfif(3, 1, 150, 120), {0x80000000, 1, 300, 1, 2, false}),
     kRgb, 150, 120},
    {"Exif values before their entries: JFIF", WithExif(Jfif(3, 1, 72, 72), ValuesFirst(kExif300)),
     kRgb, 72, 72},
    {"XMP before Exif hides it: JFIF",
     WithExif(With(Jfif(3, 1, 72, 72), {{kApp1, MakeXmpSegment()}}), kExif300), kRgb, 72, 72},
    {"XMP before Exif, no JFIF", WithExif(With(NoJfif(3), {{kApp1, MakeXmpSegment()}}), kExif300),
     kRgb, 96, 96},
    {"Exif before XMP",
     With(Jfif(3, 1, 72, 72), {{kApp1, MakeExifSegment(kExif300)}, {kApp1, MakeXmpSegment()}}),
     kRgb, 300, 300},
    {"ICC profile before Exif hides it: JFIF",
     WithExif(With(Jfif(3, 1, 72, 72), {{kApp2, kIcc}}), kExif300), kRgb, 72, 72},
    {"Photoshop first", With(Jfif(3, 1, 72, 72), {{kApp13, MakePhotoshopSegment(200, 150)}}), kRgb,
     200, 150},
    {"Photoshop resolution 0, JFIF unread",
     With(Jfif(3, 1, 72, 72), {{kApp13, MakePhotoshopSegment(0, 0)}}), kRgb, 96, 96},
    {"Photoshop without resolution info: JFIF",
     With(Jfif(3, 1, 72, 72), {{kApp13, PhotoshopWithout0x03ED()}}), kRgb, 72, 72},
    {"Photoshop before Exif",
     WithExif(With(Jfif(3, 1, 72, 72), {{kApp13, MakePhotoshopSegment(200, 150)}}), kExif300),
     kRgb, 200, 150},
    {"Exif before Photoshop",
     With(Jfif(3, 1, 72, 72),
          {{kApp1, MakeExifSegment(kExif300)}, {kApp13, MakePhotoshopSegment(200, 150)}}),
     kRgb, 300, 300},
    {"header past the first 4 kB, skipped and saved segments across it",
     With(Jfif(3, 1, 72, 72),
          {{0xE3, std::string(6000, 's')}, {kApp13, MakePhotoshopSegment(200, 150)},
           {kApp1, MakeXmpSegment() + std::string(9000, ' ')}}),
     kRgb, 200, 150},
    {"unusable Exif before Photoshop: JFIF",
     With(Jfif(3, 1, 72, 72),
          {{kApp1, MakeExifSegment(kExifZeroDen)}, {kApp13, MakePhotoshopSegment(200, 150)}}),
     kRgb, 72, 72},
};

TEST(ReadImageHeader, ReadsJpegSizeModelAndResolution) {
  for (const JpegCase &c : kJpegCases) {
    SCOPED_TRACE(c.name);
    // The file is encoded afresh from the spec for each row, so no picture has to be stored beside
    // the test.
    Outcome o = ReadFile(MakeJpeg(c.spec));
    ASSERT_TRUE(o.ok) << o.reason;
    EXPECT_EQ(o.h.format, ImageFormat::kJpeg);
    EXPECT_EQ(o.h.width, c.spec.width);
    EXPECT_EQ(o.h.height, c.spec.height);
    EXPECT_EQ(o.h.colour, c.colour);
    EXPECT_EQ(o.h.bitDepth, 8);
    EXPECT_FALSE(o.h.alpha);
    // Dots per centimetre are multiplied by 2.54 and the fraction dropped: 118 gives 299.72, so
    // 299, and 38 gives 96.52, so 96. An axis whose value comes out as 0 falls back to 96 by
    // itself, as in the row with densities 0 and 200.
    EXPECT_EQ(o.h.xdpi, c.xdpi);
    EXPECT_EQ(o.h.ydpi, c.ydpi);
    // These files are whole and well formed, so libjpeg has nothing to warn about.
    EXPECT_EQ(o.stderrText, "");
  }
}

// Orientation comes from the first Exif segment, even where that segment
// does not decide the resolution.
TEST(ReadImageHeader, ReadsTheFirstExifOrientation) {
  // 0 and 9 lie just outside the valid range of 1 to 8 and must come back as 1, the upright
  // orientation.
  for (uint16_t value = 0; value <= 9; value++) {
    ExifSpec exif = kExif300;
    exif.orientation = value;
    Outcome o = ReadFile(MakeJpeg(WithExif(NoJfif(3), exif)));
    ASSERT_TRUE(o.ok) << o.reason;
    EXPECT_EQ(o.h.orientation, value >= 1 && value <= 8 ? value : 1) << value;
  }
  ExifSpec six = kExif300, three = kExif300;
  // Two different values, neither of them the default 1, so the result shows which segment was
  // read, if any.
  six.orientation = 6, three.orientation = 3;
  const struct {
    const char *name;
    JpegSpec spec;
    int orientation;
  } cases[] = {
      {"after XMP", WithExif(With(Jfif(3, 1, 72, 72), {{kApp1, MakeXmpSegment()}}), six), 6},
      {"after Photoshop",
       WithExif(With(Jfif(3, 1, 72, 72), {{kApp13, MakePhotoshopSegment(1, 1)}}), six), 6},
      {"first of two", With(NoJfif(3), {{kApp1, MakeExifSegment(three)}}), 3},
      {"only in the second", WithExif(With(NoJfif(3), {{kApp1, MakeExifSegment(kExif300)}}), six),
       1},
      {"no Exif", Jfif(3, 1, 72, 72), 1},
  };
  // XMP or Photoshop data ahead of Exif hides its resolution but not its orientation. A first Exif
  // segment that says 1 does hide a later one that says 6.
  for (const auto &c : cases) {
    Outcome o = ReadFile(MakeJpeg(c.spec));
    ASSERT_TRUE(o.ok) << c.name << ": " << o.reason;
    EXPECT_EQ(o.h.orientation, c.orientation) << c.name;
  }
}

// Stray bytes before two markers: two warnings, of which libjpeg shows the first.
TEST(ReadImageHeader, ReadsOnAfterWarnings) {
  std::string jpeg = MakeJpeg(Jfif(3, 1, 200, 100));
  // Two stray bytes go before the scan and three before the frame header. The frame header comes
  // first in the file, so the one warning shown must speak of 3 bytes and marker 0xc0.
  jpeg.insert(jpeg.find("\xFF\xDA"), "\x01\x02");
  jpeg.insert(jpeg.find("\xFF\xC0"), "\x01\x02\x03");
  Outcome o = ReadFile(jpeg);
  ASSERT_TRUE(o.ok) << o.reason;
  EXPECT_EQ(o.stderrText, "Corrupt JPEG data: 3 extraneous bytes before marker 0xc0\n");
  EXPECT_EQ(o.h.width, 37);
  EXPECT_EQ(o.h.xdpi, 200);
  EXPECT_EQ(o.h.ydpi, 100);
  // The mode changes where messages go, not the result: the same file is accepted, with nothing
  // printed.
  Outcome quiet = ReadFile(jpeg, HeaderMessages::kQuiet);
  EXPECT_TRUE(quiet.ok);
  EXPECT_EQ(quiet.stderrText, "");
  Outcome kept = ReadFile(jpeg, HeaderMessages::kKept);
  EXPECT_TRUE(kept.ok);
  EXPECT_EQ(kept.stderrText, "");
  // The kept text equals the printed one to the last character, its line end included.
  EXPECT_EQ(kept.kept, o.stderrText);
  EXPECT_EQ(o.kept, "") << "printed lines are not kept too";
}

// libjpeg prints its messages, the last of them the one that stopped it,
// and that one comes back as the reason; quiet, nothing is printed.
TEST(ReadImageHeader, RefusesABrokenJpegWithTheLibrarysMessage) {
  std::string jpeg = MakeJpeg(Jfif(3, 1, 72, 72));
  // frame and scan point at the 0xFF of their markers. In the frame header the marker, length,
  // precision and height take 2 + 2 + 1 + 2 bytes, so the width lies at frame + 7.
  size_t frame = jpeg.find("\xFF\xC0"), scan = jpeg.find("\xFF\xDA");
  // The first line that libjpeg must print for each damaged file, and how many lines in all. A cut
  // file gives two, the warning about its end and then the error that stops the reading. A zero
  // width is an error at once.
  const struct {
    const char *name;
    std::string bytes;
    const char *firstLine;
    size_t lines;
  } cases[] = {
      {"only the start of a marker", jpeg.substr(0, 3), "Premature end of JPEG file", 2},
      {"cut inside APP0", jpeg.substr(0, 9), "Premature end of JPEG file", 2},
      {"cut inside the frame header", jpeg.substr(0, frame + 7), "Premature end of JPEG file", 2},
      {"cut before the scan", jpeg.substr(0, scan), "Premature end of JPEG file", 2},
      {"cut inside the scan header", jpeg.substr(0, scan + 5), "Premature end of JPEG file", 2},
      {"zero width", jpeg.substr(0, frame + 7) + std::string(2, '\0') + jpeg.substr(frame + 9),
       "Empty JPEG image (DNL not supported)", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = ReadFile(c.bytes);
    ASSERT_FALSE(o.ok);
    const std::string &e = o.stderrText;
    EXPECT_EQ(e.substr(0, e.find('\n')), c.firstLine);
    EXPECT_EQ(size_t(std::count(e.begin(), e.end(), '\n')), c.lines) << e;
    // Must hold before the next step, which takes 2 from the length and expects the text to end in
    // a line end.
    ASSERT_TRUE(!e.empty() && e.back() == '\n');
    // Starts the search before the final line end, to find where the last line begins. In "A\nB\n"
    // it starts at index 2 and finds index 1, so the last line is "B\n". With one line there is
    // none to find and the whole text is compared.
    size_t last = e.rfind('\n', e.size() - 2);
    EXPECT_EQ(o.reason + "\n", last == std::string::npos ? e : e.substr(last + 1));
    Outcome quiet = ReadFile(c.bytes, HeaderMessages::kQuiet);
    EXPECT_FALSE(quiet.ok);
    EXPECT_EQ(quiet.stderrText, "");
    // The reason must not depend on where the messages go, since callers that print nothing have
    // just this to show.
    EXPECT_EQ(quiet.reason, o.reason);
    Outcome kept = ReadFile(c.bytes, HeaderMessages::kKept);
    EXPECT_FALSE(kept.ok);
    EXPECT_EQ(kept.stderrText, "");
    EXPECT_EQ(kept.kept, e) << "the same lines, held back";
    EXPECT_EQ(kept.reason, o.reason);
  }
}

// ---- the scans: their quantisation tables, and the end marker

std::string Cut(const std::string &bytes, size_t from, size_t n) {
  // Returns the bytes without the n that start at from. Those n bytes must lie inside the text,
  // and from must be a real position, not the npos of a failed search.
  return bytes.substr(0, from) + bytes.substr(from + n);
}

// A DQT segment of one 8-bit table (libjpeg writes one a table): its marker,
// length 67, the table's number, 64 entries.
size_t TableSegment(const std::string &jpeg, int table) {
  // The fifth byte holds the precision in its upper half, 0 for 8 bits, and the table's number in
  // its lower half, so for such tables it equals the number. The length 4 keeps the zero byte in
  // the pattern. Gives npos where there is no such segment.
  return jpeg.find(std::string("\xFF\xDB\x00\x43", 4) + char(table));
}
// The segment's length of 67 counts its own two bytes but not the marker's two, so the whole is
// 69.
const size_t kTableSegmentLength = 69;

// Table 1 (Cb and Cr's) moved to just before the second scan, which is the
// first to need it: allowed, and libjpeg reads it.
std::string TableBetweenScans(const std::string &jpeg) {
  size_t at = TableSegment(jpeg, 1);
  std::string segment = jpeg.substr(at, kTableSegmentLength), rest = Cut(jpeg, at, kTableSegmentLength);
  // Looks in the text that has already lost the table, so the position is right for the insert
  // below. The search for the second scan starts 2 bytes on, past the first marker, or it would
  // find the first again.
  size_t second = rest.find("\xFF\xDA", rest.find("\xFF\xDA") + 2);
  return rest.insert(second, segment);
}

// libjpeg takes each component's table at its first scan and stops without
// it, so every reader draws nothing; a file that ends before its end marker
// is drawn cut short. Read from a file (its last two bytes tell, from the
// first block where that reached the end) and from a stream that has no size
// (its scans are walked where the first block did not reach its end).
TEST(ReadImageHeader, ChecksTheScansTablesAndTheEndMarker) {
  JpegSpec separate = Jfif(3, 1, 72, 72);
  // Larger than the other test pictures, as the case cut at firstScan + 40 has to end inside the
  // first scan's data.
  separate.width = 64, separate.height = 48;
  separate.content = JpegContent::kGradient;
  separate.separateScans = true;
  JpegSpec spec = separate;
  // The progressive file starts from the spec without separate scans, because progressive coding
  // divides the picture into scans of its own.
  spec.separateScans = false;
  const std::string jpeg = MakeJpeg(separate), progressive = MakeJpeg(Progressive(spec));
  // The cases below cut out both tables by position. If a search had failed, Cut would be given
  // npos and make a meaningless file.
  ASSERT_NE(TableSegment(jpeg, 0), std::string::npos);
  ASSERT_NE(TableSegment(jpeg, 1), std::string::npos);
  // A scan header for one component takes 10 bytes with its marker, so the cut at firstScan + 12
  // leaves two bytes of coded data.
  const size_t firstScan = jpeg.find("\xFF\xDA");
  // Each search starts past the marker found before. Coded data can't be mistaken for a scan
  // marker, since a 0xFF in it is followed by a zero byte or belongs to a restart marker.
  const size_t thirdScan = progressive.find(
      "\xFF\xDA", progressive.find("\xFF\xDA", progressive.find("\xFF\xDA") + 2) + 2);
  ASSERT_NE(thirdScan, std::string::npos);
  // These are the beginnings of the two reasons. The check below compares just this much, and the
  // text may go on after it.
  const char *const kFirst = "JPEG file whose first scan uses quantisation table 0 before defining it";
  const char *const kLater = "JPEG file with a scan that uses a quantisation table before defining it";
  // A missing table makes a file refused, but a missing end leaves it accepted with cutShort set.
  // In the last case, table 1 is put back 2 bytes before the end of the shortened file, just ahead
  // of the end marker and so after every scan.
  const struct {
    const char *name;
    std::string bytes;
    bool ok, cutShort;
    const char *reason;
  } cases[] = {
      {"whole", jpeg, true, false, ""},
      {"whole, progressive", progressive, true, false, ""},
      {"data after the end marker", jpeg + std::string(5000, '\xFF') + "\xD8junk", true, false, ""},
      {"no end marker", jpeg.substr(0, jpeg.size() - 2), true, true, ""},
      {"cut inside the first scan", jpeg.substr(0, firstScan + 40), true, true, ""},
      {"cut after the scan header", jpeg.substr(0, firstScan + 12), true, true, ""},
      {"progressive, cut after two scans", progressive.substr(0, thirdScan), true, true, ""},
      {"table 1 between the scans", TableBetweenScans(jpeg), true, false, ""},
      {"table 1 between the scans, cut short", TableBetweenScans(jpeg).substr(0, jpeg.size() - 9),
       true, true, ""},
      {"no tables", Cut(Cut(jpeg, TableSegment(jpeg, 1), kTableSegmentLength), TableSegment(jpeg, 0),
                        kTableSegmentLength), false, false, kFirst},
      {"no table 0", Cut(jpeg, TableSegment(jpeg, 0), kTableSegmentLength), false, false, kFirst},
      {"no table 1 for the second scan", Cut(jpeg, TableSegment(jpeg, 1), kTableSegmentLength), false,
       false, kLater},
      {"table 1 after the scan that needs it",
       Cut(jpeg, TableSegment(jpeg, 1), kTableSegmentLength).insert(
           jpeg.size() - kTableSegmentLength - 2, jpeg.substr(TableSegment(jpeg, 1), kTableSegmentLength)),
       false, false, kLater},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = ReadFile(c.bytes);
    EXPECT_EQ(o.ok, c.ok) << o.reason;
    // cutShort is compared for accepted files alone, as a refused one leaves the header as it was.
    if (o.ok) { EXPECT_EQ(o.h.cutShort, c.cutShort); }
    // rfind with position 0 can match at the start and nowhere else, so this asks whether the
    // reason begins with the expected text.
    if (!o.ok) { EXPECT_EQ(o.reason.rfind(c.reason, 0), 0u) << o.reason; }
    EXPECT_EQ(o.stderrText, "");
    // A memory stream has no file descriptor behind it, so the reader can't ask for a size and has
    // to find the end by walking the scans. The mode is read-only, so the bytes whose const is
    // cast away are not written.
    FILE *stream = fmemopen(const_cast<char *>(c.bytes.data()), c.bytes.size(), "rb");
    ASSERT_NE(stream, nullptr);
    ImageHeader h;
    std::string reason;
    EXPECT_EQ(ReadImageHeader(stream, &h, &reason, HeaderMessages::kQuiet), c.ok) << reason;
    std::fclose(stream);
    if (c.ok) { EXPECT_EQ(h.cutShort, c.cutShort) << "walked"; }
    // Both ways of reading must refuse with the same words, whichever of them noticed the missing
    // table.
    if (!c.ok) { EXPECT_EQ(reason, o.reason); }
    // A file its first block holds whole, as the plan reads it: with no
    // stream, the walk and libjpeg's look past the end find it ended.
    if (c.bytes.size() >= kImageHeadSize) continue;
    const unsigned char *head = reinterpret_cast<const unsigned char *>(c.bytes.data());
    // The call below passes no stream, which is allowed only where this says that the block is
    // enough. The loop has already left out files that fill the block.
    ASSERT_FALSE(ImageHeaderNeedsStream(head, c.bytes.size(), true));
    ImageHeader alone;
    std::string why;
    EXPECT_EQ(ReadImageHeaderAfter(head, c.bytes.size(), true, nullptr, &alone, &why,
                                   HeaderMessages::kQuiet, nullptr, nullptr, nullptr),
              c.ok)
        << why;
    // Third reading of the same bytes: from a file, from a stream without a size, and now from
    // memory with no stream at all.
    if (c.ok) { EXPECT_EQ(alone.cutShort, c.cutShort) << "from the block alone"; }
    if (!c.ok) { EXPECT_EQ(why, o.reason); }
  }
}

// Where the JFIF density lies, for the part to restate it; libjpeg's own
// warning for a JFIF version it does not know is kept.
TEST(ReadImageHeader, FindsTheLastJfifSegmentsDensity) {
  std::string jpeg = MakeJpeg(Jfif(3, 2, 118, 100));
  Outcome o = ReadFile(jpeg);
  ASSERT_TRUE(o.ok) << o.reason;
  EXPECT_TRUE(o.h.jfif);
  // The offset is that of the unit byte: 2 bytes of start marker, 2 of APP0's marker, 2 of length,
  // 5 of "JFIF" with its zero, and 2 of version make 13. The two densities follow it.
  EXPECT_EQ(o.h.jfifAt, 13u);
  EXPECT_EQ(o.h.jfifUnit, 2);
  EXPECT_EQ(o.h.jfifX, 118);
  EXPECT_EQ(o.h.jfifY, 100);
  // A second segment, version 2.01, after a comment: libjpeg takes the last.
  std::string second = std::string("\xFF\xE0\x00\x10JFIF\x00\x02\x01\x01\x00\x48\x00\x90\x00\x00", 18);
  // The first 20 bytes are the start marker and the first JFIF segment of 18. After them come a
  // 6-byte comment and the second JFIF segment, then the rest of the file unchanged.
  std::string twice = jpeg.substr(0, 20) + std::string("\xFF\xFE\x00\x04hi", 6) + second + jpeg.substr(20);
  o = ReadFile(twice);
  ASSERT_TRUE(o.ok) << o.reason;
  // 20 + 6 is where the second segment starts. Its unit byte is 11 bytes in, the same 13 as above
  // without the 2 of the start marker.
  EXPECT_EQ(o.h.jfifAt, 20u + 6 + 11);
  EXPECT_EQ(o.h.jfifUnit, 1);
  EXPECT_EQ(o.h.xdpi, 72);
  // The second segment's densities are 0x48 and 0x90, which are 72 and 144, in unit 1. The first
  // segment's 118 and 100 must leave no trace.
  EXPECT_EQ(o.h.ydpi, 144);
  EXPECT_EQ(o.stderrText, "Warning: unknown JFIF revision number 2.01\n");
  EXPECT_FALSE(ReadFile(MakeJpeg(NoJfif(3))).h.jfif);
}

// No reader draws them, and LoadBitmap has no pixel type for them.
TEST(ReadImageHeader, RefusesAJpegOfTwoComponents) {
  // The JPEG itself is well formed, so the refusal comes from the reader's own check and libjpeg
  // prints nothing.
  Outcome o = ReadFile(MakeJpeg(Jfif(2, 1, 72, 72)));
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.reason, "JPEG file with 2 colour components, not 1, 3 or 4");
  EXPECT_EQ(o.stderrText, "");
}

TEST(ReadImageHeader, RefusesOtherFilesSayingWhatTheyAre) {
  // The list of accepted kinds follows the two general refusals, for an empty file and for unknown
  // bytes. Kinds that are recognised by name get a sentence of their own without it.
  const char *kTaken = "(JPEG, PNG, TIFF, GIF, BMP, WebP, PNM, HEIC, AVIF, JPEG 2000, JPEG XL)";
  // Rows whose first byte is zero give their length, since they would otherwise become empty
  // strings and test the empty file again.
  const struct {
    std::string bytes, reason;
  } cases[] = {
      {"", std::string("an empty file, not a picture ") + kTaken},
      {"\xFF\xD8", std::string("not a picture of a kind this program reads ") + kTaken},
      {"\x89PN", std::string("not a picture of a kind this program reads ") + kTaken},
      {std::string("\0\xFF\xD8\xFF", 4), std::string("not a picture of a kind this program reads ") + kTaken},
      {"GIF89a\1\0\1\0", "GIF pictures are not read here"},  // only a document's reading decodes
      {"%PDF-1.4\n%\xE2\xE3", "a PDF document, not a picture"},
      {"%!PS-Adobe-3.0\n", "a PostScript document, not a picture"},
      {"%!PS-Adobe-3.0 EPSF-3.0\n", "an EPS (Encapsulated PostScript) drawing, not a picture"},
      {"\xC5\xD0\xD3\xC6\x1E\0\0\0", "an EPS (Encapsulated PostScript) drawing, not a picture"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
       "an SVG drawing, not a picture"},
      {"8BPS\0\1\0\0\0\0\0\0", "a Photoshop (PSD) file, which this program does not read"},
      {std::string("\0\0\1\0\1\0\x10\x10", 8), "an ICO icon file, which this program does not read"},
  };
  for (const auto &c : cases) {
    Outcome o = ReadFile(c.bytes);
    // The bytes are mostly unprintable, so a failure shows them in escaped form.
    EXPECT_FALSE(o.ok) << testing::PrintToString(c.bytes);
    EXPECT_EQ(o.reason, c.reason);
    EXPECT_EQ(o.stderrText, "");
  }
}

// The caller owns the stream: it stays open whatever the outcome.
TEST(ReadImageHeader, LeavesTheFileOpen) {
  // Signature and IHDR alone, so one case can add image data and another end before it. With a
  // whole JPEG, a cut one and a GIF, the list covers both acceptance and refusal.
  std::string png = PngSignature() + PngChunk("IHDR", IhdrBody(1, 1, 8, 0));
  const std::string cases[] = {MakeJpeg(Jfif(1, 1, 300, 300)), MakeJpeg(Jfif(1, 1, 1, 1)).substr(0, 30),
                               png + PngChunk("IDAT", "x"), png, "GIF89a"};
  for (const std::string &bytes : cases) {
    FILE *file = FileHolding(bytes);
    ASSERT_NE(file, nullptr);
    ImageHeader h;
    std::string reason;
    ReadImageHeader(file, &h, &reason, HeaderMessages::kQuiet);
    // The seek and the size read back need a stream that is still open, and the fclose below must
    // be the first one it gets.
    EXPECT_EQ(std::fseek(file, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(file), long(bytes.size()));
    EXPECT_EQ(std::fclose(file), 0);
  }
}

// ---- PNG

const std::string kIdat = PngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));

// Builds a small PNG around a fixed IDAT chunk. The extra text goes before or after that chunk and
// must consist of complete chunks, except where a case means to break the walk.
std::string Png(const std::string &ihdr, const std::string &before = "",
                const std::string &after = "") {
  return PngSignature() + PngChunk("IHDR", ihdr) + before + kIdat + after + PngChunk("IEND", "");
}

std::string Phys(uint32_t x, uint32_t y, int unit) { return PngChunk("pHYs", PhysBody(x, y, unit)); }

// Through a file and from memory alike.
Outcome ReadPng(const std::string &bytes) {
  Outcome file = ReadFile(bytes);
  std::vector<unsigned char> copy(bytes.begin(), bytes.end());  // exact size, for the sanitizers
  Outcome memory = {false, Untouched(), "", "", ""};
  // Empty input is passed as a null pointer with size 0, so the memory reader has to look at the
  // size before it touches the bytes.
  memory.ok = ReadPngHeader(copy.empty() ? nullptr : copy.data(), copy.size(), &memory.h,
                            &memory.reason);
  ExpectWellRefused(memory);
  // The file reader and the memory reader must agree on acceptance, reason and header, so one
  // returned outcome stands for both.
  EXPECT_EQ(memory.ok, file.ok);
  EXPECT_EQ(memory.reason, file.reason);
  EXPECT_TRUE(Same(memory.h, file.h));
  EXPECT_EQ(file.stderrText, "");
  return file;
}

TEST(ReadPngHeader, AcceptsExactlyTheValidColourTypesAndDepths) {
  // The 15 pairs the PNG standard allows. The loops below try 90, so the other 75 must be refused.
  const struct {
    int type, depth;
  } valid[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
               {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (int type = 0; type <= 8; type++)
    for (int depth : {0, 1, 2, 3, 4, 5, 8, 12, 16, 32}) {
      SCOPED_TRACE("colour type " + std::to_string(type) + ", depth " + std::to_string(depth));
      bool isValid = std::any_of(std::begin(valid), std::end(valid),
                                 [&](const auto &v) { return v.type == type && v.depth == depth; });
      Outcome o = ReadPng(Png(IhdrBody(5, 3, depth, type)));
      ASSERT_EQ(o.ok, isValid) << o.reason;
      if (!isValid) {
        // The refusal has to name the colour type it met, or a user could not tell what is wrong
        // with the file.
        EXPECT_NE(o.reason.find("colour type " + std::to_string(type)), std::string::npos)
            << o.reason;
        continue;
      }
      EXPECT_EQ(o.h.format, ImageFormat::kPng);
      EXPECT_EQ(o.h.width, 5);
      EXPECT_EQ(o.h.height, 3);
      EXPECT_EQ(o.h.bitDepth, depth);
      // The palette is tested first, since type 3 also has the bit of value 2 set. Without that
      // bit, types 0 and 4 are gray; with it, 2 and 6 are colour.
      EXPECT_EQ(o.h.colour, type == 3 ? ColourModel::kPalette : type & 2 ? kRgb : kGray);
      EXPECT_EQ(o.h.alpha, type == 4 || type == 6);
      EXPECT_EQ(o.h.xdpi, 96);
      EXPECT_EQ(o.h.orientation, 1);
    }
}

// MuPDF: (pixels per metre * 254 + 5000) / 10000 in 32-bit unsigned
// arithmetic, X's value on both axes, the last pHYs before IEND; else 96.
TEST(ReadPngHeader, TakesTheResolutionAsMupdfDoes) {
  // The length 10 keeps the zero byte that separates a tEXt chunk's keyword from its text.
  const std::string text = PngChunk("tEXt", std::string("Comment\0hi", 10));
  // Worked through: 3740 * 254 + 5000 = 954960, so 95. 19 gives 9826, which divides to 0 and so
  // leaves 96, while 20 gives 10080 and so 1. 16949320 * 254 passes 2^32 and leaves 10159984, and
  // with 5000 added that is 1016.
  const struct {
    const char *name;
    std::string before, after;
    int32_t dpi;
  } cases[] = {
      {"no pHYs", "", "", 96},
      {"unit 0 is an aspect ratio", Phys(3780, 3780, 0), "", 96},
      {"unit 2 is unknown", Phys(3780, 3780, 2), "", 96},
      {"72 dpi", Phys(2835, 2835, 1), "", 72},
      {"300 dpi", Phys(11811, 11811, 1), "", 300},
      {"94.996 dpi rounds to 95", Phys(3740, 3740, 1), "", 95},
      {"X decides both axes", Phys(11811, 2835, 1), "", 300},
      {"below half a dot per inch", Phys(19, 19, 1), "", 96},
      {"20 per metre is 1 dpi", Phys(20, 20, 1), "", 1},
      {"wraps at 32 bits", Phys(16949320, 16949320, 1), "", 1016},
      {"the last pHYs counts", Phys(2835, 2835, 1) + Phys(11811, 11811, 1), "", 300},
      {"a later one in no unit leaves it", Phys(11811, 11811, 1) + Phys(2835, 2835, 0), "", 300},
      {"after other chunks", text + Phys(11811, 11811, 1), "", 300},
      {"after IDAT", "", Phys(11811, 11811, 1), 300},
      {"after IDAT over one before", Phys(2835, 2835, 1), text + Phys(11811, 11811, 1), 300},
      {"after more IDAT chunks", "", kIdat + kIdat + Phys(11811, 11811, 1) + kIdat, 300},
      {"after IDAT in no unit leaves it", Phys(2835, 2835, 1), Phys(11811, 11811, 0), 72},
      {"after IEND is not read", "", PngChunk("IEND", "") + Phys(11811, 11811, 1), 96},
      {"past a damaged pHYs is not read", Phys(2835, 2835, 1),
       PngChunk("pHYs", "short") + Phys(11811, 11811, 1), 72},
      {"past a chunk longer than the format allows is not read", "",
       std::string("\x80\0\0\0tEXt", 8) + Phys(11811, 11811, 1), 96},
      {"past the first 4 kB", PngChunk("tEXt", std::string(9000, 't')) + Phys(11811, 11811, 1), "",
       300},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The extra chunks surround the IDAT chunk, so the same check covers a pHYs on either side of
    // the image data. Some of them are broken on purpose: the walk stops there and keeps the
    // resolution it had.
    Outcome o = ReadPng(Png(IhdrBody(4, 2, 8, 2), c.before, c.after));
    ASSERT_TRUE(o.ok) << o.reason;
    EXPECT_EQ(o.h.xdpi, c.dpi);
    // Compared with the same number as X, even in the row where the file's Y differs.
    EXPECT_EQ(o.h.ydpi, c.dpi);
  }
}

TEST(ReadPngHeader, RefusesAMalformedHeader) {
  // A valid IHDR chunk for the cases whose fault lies around it or after it.
  const std::string ihdr = PngChunk("IHDR", IhdrBody(4, 2, 8, 2));
  const struct {
    const char *name;
    std::string bytes;
    const char *reason;
  } cases[] = {
      {"line ends converted", std::string("\x89PNG\n\x1a\n", 7) + ihdr + kIdat,
       "PNG signature is damaged"},
      {"pHYs before IHDR", PngSignature() + Phys(1, 1, 1) + ihdr + kIdat,
       "PNG file does not start with its IHDR chunk"},
      {"IHDR of 12 bytes", PngSignature() + PngChunk("IHDR", IhdrBody(4, 2, 8, 2).substr(0, 12)),
       "PNG IHDR chunk holds 12 bytes, not 13"},
      {"IHDR of 14 bytes", PngSignature() + PngChunk("IHDR", IhdrBody(4, 2, 8, 2) + "x") + kIdat,
       "PNG IHDR chunk holds 14 bytes, not 13"},
      {"width 0", Png(IhdrBody(0, 2, 8, 2)), "PNG size 0 x 2 is out of range"},
      {"height 0", Png(IhdrBody(4, 0, 8, 2)), "PNG size 4 x 0 is out of range"},
      {"width 2^31", Png(IhdrBody(0x80000000, 2, 8, 2)), "PNG size 2147483648 x 2 is out of range"},
      {"height 2^32 - 1", Png(IhdrBody(4, 0xFFFFFFFF, 8, 2)),
       "PNG size 4 x 4294967295 is out of range"},
      {"compression 1", Png(IhdrBody(4, 2, 8, 2, 0, 1)), "PNG compression method 1 is unknown"},
      {"filter 1", Png(IhdrBody(4, 2, 8, 2, 0, 0, 1)), "PNG filter method 1 is unknown"},
      {"interlace 2", Png(IhdrBody(4, 2, 8, 2, 2)), "PNG interlace method 2 is unknown"},
      {"pHYs of 8 bytes", Png(IhdrBody(4, 2, 8, 2), PngChunk("pHYs", PhysBody(1, 1, 1).substr(0, 8))),
       "PNG pHYs chunk holds 8 bytes, not 9"},
      {"pHYs of 10 bytes", Png(IhdrBody(4, 2, 8, 2), PngChunk("pHYs", PhysBody(1, 1, 1) + "x")),
       "PNG pHYs chunk holds 10 bytes, not 9"},
      {"chunk length past 2^31 - 1",
       PngSignature() + ihdr + std::string("\x80\0\0\0tEXt", 8) + std::string(20, 'x'),
       "PNG chunk length 2147483648 is past the format's limit"},
      {"IEND before IDAT", PngSignature() + ihdr + PngChunk("IEND", "") + kIdat,
       "PNG file has no image data"},
      {"no IDAT at all", PngSignature() + ihdr, "PNG file cut short before its image data"},
      {"cut in a chunk past the first 4 kB",
       (PngSignature() + ihdr + PngChunk("tEXt", std::string(9000, 't'))).substr(0, 6000),
       "PNG file cut short before its image data"},
  };
  for (const auto &c : cases) {
    Outcome o = ReadPng(c.bytes);
    EXPECT_FALSE(o.ok) << c.name;
    // The reason is compared in full, as it tells the user which field is wrong and with what
    // value. Sizes are shown unsigned, so 2^32 - 1 appears as 4294967295 and not as -1.
    EXPECT_EQ(o.reason, c.reason) << c.name;
  }
  // The largest width, 2^31 - 1, sits just below the refused 2^31, and interlace method 1 just
  // below the refused 2.
  for (const std::string &edge : {Png(IhdrBody(0x7FFFFFFF, 1, 1, 0)), Png(IhdrBody(1, 1, 8, 2, 1))})
    EXPECT_TRUE(ReadPng(edge).ok) << "largest width, interlaced";
}

// Past IDAT's header a file cut short is still a picture: the search for a
// later pHYs ends where the bytes do, with what it found so far.
TEST(ReadPngHeader, AFileCutAfterItsImageDataKeepsWhatWasFound) {
  const std::string later = Phys(11811, 11811, 1);
  const std::string full = Png(IhdrBody(4, 2, 8, 2), Phys(2835, 2835, 1), later);
  // idatBody is the first byte after IDAT's type, the shortest prefix that counts as a picture.
  // The second search starts there so that it skips the earlier pHYs chunk. From its type on, a
  // pHYs chunk has 4 + 9 + 4 bytes.
  const size_t idatBody = full.find("IDAT") + 4, laterEnd = full.find("pHYs", idatBody) + 4 + 9 + 4;  // with its CRC
  for (size_t n = idatBody; n <= full.size(); n++) {
    Outcome o = ReadPng(full.substr(0, n));
    ASSERT_TRUE(o.ok) << n << ": " << o.reason;
    // The later value counts once the chunk is complete. With its nine data bytes present but the
    // CRC cut, the earlier 72 stays.
    EXPECT_EQ(o.h.xdpi, n < laterEnd ? 72 : 300) << n;
  }
}

// Every prefix that stops before IDAT's header is cut short, at a named place.
TEST(ReadPngHeader, RefusesAFileCutShortAnywhereBeforeIdat) {
  const std::string text = PngChunk("tEXt", std::string("Comment\0hi", 10));
  const std::string full = Png(IhdrBody(4, 2, 8, 2), text + Phys(11811, 11811, 1));
  // A search finds a chunk's type, which lies 4 bytes after the chunk's start. textAt and idatAt
  // are moved back to the start, while physData stays at the first byte of the data. idatBody is
  // idatAt plus the 4 of length and 4 of type.
  const size_t ihdrAt = 8, textAt = full.find("tEXt") - 4, physData = full.find("pHYs") + 4,
               idatAt = full.find("IDAT") - 4, idatBody = idatAt + 8;
  for (size_t n = 0; n <= idatBody; n++) {
    SCOPED_TRACE(n);
    std::string prefix = full.substr(0, n);
    std::vector<unsigned char> copy(prefix.begin(), prefix.end());
    ImageHeader h = Untouched();
    std::string reason;
    bool ok = ReadPngHeader(copy.empty() ? nullptr : copy.data(), copy.size(), &h, &reason);
    // Below 4 bytes the file reader can't yet tell a PNG and answers with its general refusal, so
    // the two reasons differ there.
    if (n >= 4) {
      EXPECT_EQ(ReadPng(prefix).reason, reason) << "the file path disagrees";
    }
    // With IDAT's length and type present the file is accepted, although none of the image data
    // has arrived.
    if (n == idatBody) {
      EXPECT_TRUE(ok) << reason;
      EXPECT_EQ(h.xdpi, 300);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Same(h, Untouched()));
    // The name of the place changes where the parser knows which chunk it is in. A cut in the
    // length or type of pHYs still counts as before the image data, and one in its data or CRC as
    // in the chunk.
    const char *where = n < ihdrAt    ? "in its signature"
                        : n < textAt  ? "in its IHDR chunk"
                        : n < physData ? "before its image data"
                        : n < idatAt   ? "in its pHYs chunk"
                                       : "before its image data";
    EXPECT_EQ(reason, std::string("PNG file cut short ") + where);
  }
}

// ---- the Exif parser alone

struct Facts {
  // exif says that the segment is Exif at all, has that it holds a usable resolution. An Exif
  // segment can be without one, and orientation doesn't depend on it.
  bool exif, has;
  int32_t x, y;
  int orientation;
};

// An exact-size heap copy, so that a sanitizer sees any read past the end.
Facts ReadExif(const std::string &segment, size_t size) {
  // size may be at most the segment's length, as the copy takes that many bytes from its start.
  std::vector<unsigned char> bytes(segment.begin(), segment.begin() + size);
  // The starting values are ones the parser would not give for a refusal, so the tests notice an
  // output that it failed to set.
  Facts f = {false, true, kUntouched, kUntouched, kUntouched};
  f.exif = ReadExifFacts(bytes.empty() ? nullptr : bytes.data(), size, &f.has, &f.x, &f.y,
                         &f.orientation);
  return f;
}

Facts ReadExif(const std::string &segment) { return ReadExif(segment, segment.size()); }

// Takes 32 bits like Patch32 so that both have the same type and a test can choose between them in
// one expression. The bits above 16 are dropped.
void Patch16(std::string &segment, size_t at, uint32_t v) {
  segment[at] = char(v), segment[at + 1] = char(v >> 8);  // little-endian
}

// Writes the low half first, so the segment must have been made in little-endian order.
void Patch32(std::string &segment, size_t at, uint32_t v) {
  Patch16(segment, at, v & 0xFFFF);
  Patch16(segment, at + 2, v >> 16);
}

// Offsets in a segment from MakeExifSegment (TIFF data starts at 6).
const size_t kIfd0Offset = 6 + 4;
// The TIFF header takes 8 bytes: 2 for byte order, 2 for the number 42 and 4 for IFD0's offset.
// The entry count comes next in these segments.
const size_t kEntryCount = 6 + 8;
// The entries follow the 2-byte count. X's is the first as long as the segment has no orientation;
// with one, X moves 12 bytes on and these offsets meet the orientation's entry.
const size_t kXEntry = 6 + 10;
const size_t kXType = kXEntry + 2;
// An entry is 12 bytes: tag 2, type 2, count 4, then 4 for the value or, where that is too large,
// its offset.
const size_t kXValueOffset = kXEntry + 8;
// The unit's entry comes after X's and Y's, 24 bytes further, and its type 2 bytes into it.
const size_t kUnitType = kXEntry + 24 + 2;

TEST(ReadExifFacts, RefusesWhatIsNotExif) {
  std::string good = MakeExifSegment(kExif300);
  // Each of these fails one condition: the identifier with its two zeros, a known byte order, the
  // number 42 read in that order, or the full 14 bytes of identifier and TIFF header. The number
  // 42 written low byte first under "MM" reads as 0x2A00.
  std::string notExif[] = {"", "Exif", std::string("Exif\0\1", 6) + good.substr(6),
                           std::string("http://ns.adobe.com/xap/1.0/\0", 29),
                           good.substr(0, 6) + "XX" + good.substr(8),
                           good.substr(0, 8) + std::string("\x2B\0", 2) + good.substr(10),
                           good.substr(0, 6) + std::string("MM\x2A\0", 4) + good.substr(10),
                           good.substr(0, 13)};
  for (const std::string &bytes : notExif) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    Facts f = ReadExif(bytes);
    EXPECT_FALSE(f.exif);
    EXPECT_FALSE(f.has);
    // A refusal still sets the outputs: no resolution, zeros, and the upright orientation.
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.y, 0);
    EXPECT_EQ(f.orientation, 1);
  }
}

TEST(ReadExifFacts, ReadsBothByteOrders) {
  for (bool big : {false, true}) {
    // X is 1000 / 10 = 100 per centimetre, which is 254 per inch. Y is 118, which is 299.72 and
    // loses its fraction. Both byte orders must give the same.
    Facts f = ReadExif(MakeExifSegment({1000, 10, 118, 1, 3, big, 8}));
    EXPECT_TRUE(f.exif && f.has);
    EXPECT_EQ(f.x, 254);
    EXPECT_EQ(f.y, 299);
    EXPECT_EQ(f.orientation, 8);
  }
}

// Y's rational is the segment's last 8 bytes: without it there is no resolution.
TEST(ReadExifFacts, StaysInsideATruncatedSegment) {
  std::string segment = MakeExifSegment({300, 1, 150, 1, 2, false});
  for (size_t size = 0; size <= segment.size(); size++) {
    SCOPED_TRACE(size);
    Facts f = ReadExif(segment, size);
    // 6 bytes of identifier and 8 of TIFF header are enough to call it Exif, whatever is missing
    // after them.
    EXPECT_EQ(f.exif, size >= 14);
    // X's rational is whole well before the end, but the resolution counts only when both axes can
    // be read.
    EXPECT_EQ(f.has, size == segment.size());
    EXPECT_EQ(f.x, f.has ? 300 : 0);
  }
  // MuPDF's bound reads an entry only when a byte follows it.
  std::string turned = MakeExifSegment({300, 1, 150, 1, 2, false, 6});
  // The orientation is the first entry here. Ending right after its 12 bytes leaves the default,
  // and one more byte makes it readable.
  EXPECT_EQ(ReadExif(turned, kXEntry + 12).orientation, 1);
  EXPECT_EQ(ReadExif(turned, kXEntry + 13).orientation, 6);
}

TEST(ReadExifFacts, TakesOnlyValuesStoredAfterTheirEntry) {
  const std::string good = MakeExifSegment({300, 1, 150, 1, 2, false});
  // Offsets inside the data count from the TIFF header, not from the segment's start, hence the 6
  // taken off both.
  const uint32_t tiffSize = uint32_t(good.size() - 6), entry = uint32_t(kXEntry - 6);
  // Each row changes one number in a good segment. At tiffSize - 8 X's offset points at Y's
  // rational, so X becomes 150. One byte into its own entry is accepted as after it, and the bytes
  // there give a fraction below 1, so 0.
  const struct {
    const char *name;
    size_t at;
    uint32_t value;
    bool has;
    int32_t x, y;
  } cases[] = {
      {"as made", kXType, 5, true, 300, 150},
      {"IFD0 far away", kIfd0Offset, 0xFFFFFFF8, false, 0, 0},
      {"IFD0 at the last byte", kIfd0Offset, tiffSize - 1, false, 0, 0},
      {"IFD0 inside the TIFF header", kIfd0Offset, 7, false, 0, 0},
      {"X value wraps round", kXValueOffset, 0xFFFFFFFC, false, 0, 0},
      {"X value half outside", kXValueOffset, tiffSize - 4, false, 0, 0},
      {"X value just fits", kXValueOffset, tiffSize - 8, true, 150, 150},
      {"X value before its entry", kXValueOffset, 0, false, 0, 0},
      {"X value at its entry", kXValueOffset, entry, false, 0, 0},
      {"X value one byte into its entry", kXValueOffset, entry + 1, true, 0, 150},
      {"X not a RATIONAL", kXType, 4, false, 0, 0},
      {"unit a LONG", kUnitType, 4, true, 0, 0},
      {"no entries", kEntryCount, 0, false, 0, 0},
      {"more entries than fit", kEntryCount, 0xFFFF, true, 300, 150},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    // Offsets are 4 bytes wide, while the types and the entry count are 2. A 4-byte write to one
    // of those would spoil the field after it.
    bool wide = c.at == kIfd0Offset || c.at == kXValueOffset;
    (wide ? Patch32 : Patch16)(bytes, c.at, c.value);
    Facts f = ReadExif(bytes);
    EXPECT_TRUE(f.exif);
    EXPECT_EQ(f.has, c.has);
    EXPECT_EQ(f.x, c.x);
    EXPECT_EQ(f.y, c.y);
  }
}

// Signed 32-bit numbers divided in single precision, as MuPDF divides them.
TEST(ReadExifFacts, DividesAsMupdfDoes) {
  // Some numbers behind the rows: 16777217 is 2^24 + 1, which a float rounds to 16777216.
  // 0x7FFFFF80 is the largest float below 2^31. 50 per centimetre is 127 per inch. 900000000 per
  // centimetre would be 2286000000 per inch, above 2147483647, so it gives 0.
  const struct {
    ExifSpec exif;
    bool has;
    int32_t x, y;
  } cases[] = {
      {{300, 0, 0, 1, 2, false}, false, 0, 0},             // den 0; num 0
      {{0x80000000, 1, 72, 1, 2, false}, false, 0, 0},      // negative
      {{0xFFFFFED4, 0xFFFFFFFF, 150, 1, 2, false}, true, 300, 150},  // -300 / -1
      {{0x7FFFFFFF, 1, 72, 1, 2, false}, false, 0, 0},      // rounds to 2^31
      {{0x7FFFFF80, 1, 72, 1, 2, false}, true, 0x7FFFFF80, 72},
      {{16777217, 1, 72, 1, 2, false}, true, 16777216, 72},  // float's 24 bits
      {{1, 2, 3, 1, 2, false}, true, 0, 3},                 // below one dot per inch
      {{7299, 100, 1, 3, 2, false}, true, 72, 0},
      {{300, 1, 300, 1, 0, false}, true, 0, 0},             // no unit
      {{300, 1, 300, 1, 1, false}, true, 0, 0},             // unit 1: no absolute unit
      {{300, 1, 300, 1, 4, false}, true, 0, 0},
      {{50, 1, 118, 1, 3, false}, true, 127, 299},          // centimetres
      {{900000000, 1, 1, 1, 3, false}, true, 0, 2},         // centimetres past 31 bits
  };
  for (const auto &c : cases) {
    Facts f = ReadExif(MakeExifSegment(c.exif));
    SCOPED_TRACE(testing::Message() << c.exif.xNum << "/" << c.exif.xDen << ", " << c.exif.yNum
                                    << "/" << c.exif.yDen << " unit " << c.exif.unit);
    EXPECT_TRUE(f.exif);
    EXPECT_EQ(f.has, c.has);
    EXPECT_EQ(f.x, c.x);
    EXPECT_EQ(f.y, c.y);
  }
}

TEST(ReadExifFacts, ReadsOrientationAsOneShort) {
  for (uint16_t value = 1; value <= 8; value++)
    EXPECT_EQ(ReadExif(MakeExifSegment({300, 1, 300, 1, 2, false, value})).orientation, value);
  std::string six = MakeExifSegment({300, 1, 300, 1, 2, false, 6});
  std::string asLong = six, twice = six, alone = six;
  // Changes the type from SHORT to LONG, which must make the orientation unread even though its
  // value is still 6.
  Patch16(asLong, kXType, 4);  // the first entry is Orientation's
  // The count lies 4 bytes into the entry. An orientation is one number, so a count of 2 is not
  // accepted.
  Patch32(twice, kXEntry + 4, 2);
  // The orientation's entry stands first here, so X's value offset is 12 bytes after the place it
  // has without one.
  Patch32(alone, kXValueOffset + 12, 0xFFFFFFF0);  // X's value outside: no resolution
  const struct {
    const char *name;
    std::string segment;
    int orientation;
  } cases[] = {{"0", MakeExifSegment({300, 1, 300, 1, 2, false, 0}), 1},
               {"9", MakeExifSegment({300, 1, 300, 1, 2, false, 9}), 1},
               {"a LONG", asLong, 1},
               {"a count of 2", twice, 1},
               {"without a resolution", alone, 6}};
  for (const auto &c : cases) {
    Facts f = ReadExif(c.segment);
    EXPECT_TRUE(f.exif) << c.name;
    EXPECT_EQ(f.orientation, c.orientation) << c.name;
  }
  // Confirms that the last row really lost its resolution, so that its orientation of 6 was read
  // without one.
  EXPECT_FALSE(ReadExif(alone).has);
}

// ---- the Photoshop parser alone

void PutBig(std::string &out, uint32_t v, int bytes) {
  // Appends the lowest 1 to 4 bytes of v, highest first: for 2 bytes it shifts by 8 and then by 0.
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(char(v >> shift));
}

// One 8BIM resource: its id, a Pascal name padded to even, the size, the data padded to even.
std::string Resource(uint16_t id, const std::string &data, const std::string &name = "") {
  std::string out = "8BIM";
  PutBig(out, id, 2);
  out.push_back(char(name.size()));
  out += name;
  // The length byte and the name together must be even, so a name of even length gets the extra
  // zero. An empty name is thus two zero bytes.
  if (name.size() % 2 == 0) out.push_back('\0');
  // The size counts the data without its padding, so a reader has to round it up itself to reach
  // the next resource.
  PutBig(out, uint32_t(data.size()), 4);
  out += data;
  if (data.size() % 2) out.push_back('\0');
  return out;
}

// Each axis takes 8 bytes: the resolution as 16.16 fixed point, then two 16-bit units, both 1 for
// inches. The whole is 16 bytes.
std::string ResolutionInfo(uint32_t xFixed, uint32_t yFixed) {
  std::string out;
  for (uint32_t v : {xFixed, yFixed}) {
    PutBig(out, v, 4);
    PutBig(out, 1, 2);
    PutBig(out, 1, 2);
  }
  return out;
}

// The identifier is 14 bytes with its zero, so the given length must include it.
std::string Photoshop(const std::string &resources) {
  return std::string("Photoshop 3.0\0", 14) + resources;
}

TEST(ReadPhotoshopResolution, FindsResolutionInfoAsMupdfDoes) {
  // Shifting by 16 puts a whole number into the upper half of a 16.16 value, with no fraction.
  const std::string info = Resource(0x03ED, ResolutionInfo(300 << 16, 72 << 16));
  std::string negative = Photoshop(info), pastEnd = Photoshop(Resource(0x0404, "abcd") + info);
  // In the resource, "8BIM", the id and the empty name take 4 + 2 + 2 bytes, so the size starts at
  // 8. Its top bit set makes it negative as a signed number.
  negative[14 + 8] = char(0x80);  // the top byte of the resource's size
  pastEnd[14 + 10] = 0x10;        // 4100 bytes: the walk stops there
  // 0x012CC000 is 300.75 and 0x00488000 is 72.5, and both lose their fraction. The least segment
  // with a resolution has 14 + 12 + 16 = 42 bytes, so 41 is refused.
  const struct {
    const char *name;
    std::string segment;
    bool found;
    int32_t x, y;
  } cases[] = {
      {"the fixture's", MakePhotoshopSegment(300, 72), true, 300, 72},
      {"alone", Photoshop(info), true, 300, 72},
      {"after an odd-sized resource", Photoshop(Resource(0x0404, "abcde") + info), true, 300, 72},
      {"fraction dropped", Photoshop(Resource(0x03ED, ResolutionInfo(0x012CC000, 0x00488000))),
       true, 300, 72},
      {"after a named resource", Photoshop(Resource(0x0404, "abcd", "n") + info), false, 0, 0},
      {"resolution info of 15 bytes",
       Photoshop(Resource(0x03ED, ResolutionInfo(300 << 16, 72 << 16).substr(0, 15))), false, 0, 0},
      {"resolution info of 17 bytes",
       Photoshop(Resource(0x03ED, ResolutionInfo(300 << 16, 72 << 16) + "x")), false, 0, 0},
      {"negative size", negative, false, 0, 0},
      {"size past the end", pastEnd, false, 0, 0},
      {"not 8BIM", Photoshop("8BIX" + info.substr(4)), false, 0, 0},
      {"another version", "Photoshop 2.5" + std::string(1, '\0') + info, false, 0, 0},
      {"identifier not ended", "Photoshop 3.0 " + info, false, 0, 0},
      {"shorter than 42 bytes", MakePhotoshopSegment(300, 72).substr(0, 41), false, 0, 0},
  };
  for (const auto &c : cases) {
    std::vector<unsigned char> bytes(c.segment.begin(), c.segment.end());
    // When nothing is found, this parser leaves its outputs as they were, unlike ReadExifFacts,
    // which resets them.
    int32_t x = kUntouched, y = kUntouched;
    bool found = ReadPhotoshopResolution(bytes.data(), bytes.size(), &x, &y);
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(x, c.found ? c.x : kUntouched) << c.name;
    EXPECT_EQ(y, c.found ? c.y : kUntouched) << c.name;
  }
}

TEST(ReadPhotoshopResolution, StaysInsideATruncatedSegment) {
  // An odd-sized resource stands first, so the walk must step over a padding byte before it
  // reaches the resolution. Since that comes last, the full length alone may succeed.
  std::string segment = Photoshop(Resource(0x0404, std::string(21, 'i')) +
                                  Resource(0x03ED, ResolutionInfo(200 << 16, 150 << 16)));
  for (size_t size = 0; size <= segment.size(); size++) {
    std::vector<unsigned char> bytes(segment.begin(), segment.begin() + size);
    int32_t x = 0, y = 0;
    EXPECT_EQ(ReadPhotoshopResolution(bytes.empty() ? nullptr : bytes.data(), size, &x, &y),
              size == segment.size())
        << size;
  }
}

// ---- LoadBitmap and the page read the same resolution

std::vector<std::string> Samples() {
  // Skips names that start with a dot, which include the folder's own entries and hidden files.
  std::vector<std::string> paths;
  for (const std::string &name : ListFolder(TOXPS_SAMPLES))
    if (name[0] != '.') paths.push_back(std::string(TOXPS_SAMPLES "/") + name);
  return paths;
}

PngSpec Gray(int depth, uint32_t perMetre) {
  PngSpec spec;
  spec.colourType = PNG_COLOR_TYPE_GRAY;
  spec.bitDepth = depth;
  // Large enough for MuPDF to draw at the highest resolution below (the
  // wrapped one, 1016 dpi): it sizes a picture in whole units.
  spec.width = 12;
  spec.height = 11;
  // RowBytes goes by the picture's format, so width, depth and colour type must be set before
  // this.
  spec.pixels.assign(spec.RowBytes() * spec.height, 0x5A);
  spec.pixelsPerMetre = perMetre;
  return spec;
}

// Reads a header from a path. If the file can't be opened, the test is marked failed and the
// sentinel header comes back, so later comparisons fail as well.
ImageHeader HeaderOf(const std::string &path) {
  ImageHeader h = Untouched();
  std::string reason;
  FILE *file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return h;
  EXPECT_TRUE(ReadImageHeader(file, &h, &reason, HeaderMessages::kQuiet)) << path << ": " << reason;
  std::fclose(file);
  return h;
}

// Holds one set of pictures on disk for both tests: the samples, the JPEG table from above, and
// PNGs at several resolutions and depths. The readers thus meet the same files by path that the
// header reader is checked against.
class Agreement : public testing::Test {
 protected:
  void SetUp() override {
    // With an empty folder the comparisons would still pass on the made files alone, so a lack of
    // samples has to fail here.
    ASSERT_GE(Samples().size(), 6u) << "no pictures in " TOXPS_SAMPLES;
    for (const std::string &path : Samples()) jpegs_.push_back(path);
    // One counter runs through all the loops below, so no two files get the same number.
    int i = 0;
    for (const JpegCase &c : kJpegCases) jpegs_.push_back(Keep(MakeJpeg(c.spec), i++, ".jpg"));
    // 0 and 19 per metre end up at the default of 96, 3740 is rounded, and 16949320 wraps to 1016,
    // so the two readers must agree on the odd results too.
    for (uint32_t perMetre : {0u, 2835u, 3740u, 11811u, 19u, 16949320u})
      pngs_.push_back(Keep(MakePng(Gray(8, perMetre)), i++, ".png"));
    pngs_.push_back(Keep(MakePng(Gray(1, 3780)), i++, ".png"));
    for (const PngPage &page : FramedPngs()) pngs_.push_back(Keep(MakePng(page.spec), i++, ".png"));
  }

  // Writes the bytes to the scratch folder under a numbered name and returns the path. The caller
  // must give each file its own number.
  std::string Keep(const std::string &bytes, int i, const char *suffix) {
    std::string path = dir_ / (std::to_string(i) + suffix);
    WriteFileBytes(path, bytes);
    return path;
  }

  ScratchDir dir_;
  std::vector<std::string> jpegs_, pngs_;
};

// LoadBitmap's record holds one resolution: X's.
TEST_F(Agreement, LoadBitmapTakesTheHeadersResolution) {
  LuaState L;
  // LoadBitmap and the bitmap's methods must be known to this Lua state before the first script
  // runs.
  RegisterBitmapType(L);
  std::vector<std::string> all = jpegs_;
  all.insert(all.end(), pngs_.begin(), pngs_.end());
  for (const std::string &path : all) {
    SCOPED_TRACE(path);
    ImageHeader h = HeaderOf(path);
    lua_pushstring(L, path.c_str());
    // The path goes in as a global variable instead of being pasted into the script, so no
    // character in it needs escaping.
    lua_setfield(L, LUA_GLOBALSINDEX, "path");
    // Listing the descriptors opens one itself, but it does so in both counts, so the difference
    // is what LoadBitmap left behind.
    int before = OpenDescriptors();
    L.Run("a, message = LoadBitmap(path)");
    EXPECT_EQ(OpenDescriptors(), before) << "a descriptor was left open";
    if (ShowResults(L, "a") == "nil") {  // libjpeg gives no RGB for CMYK
      // A nil bitmap is accepted for CMYK pictures and nothing else, so a load that fails for
      // another reason is reported with its message.
      EXPECT_EQ(h.colour, kCmyk) << ShowResults(L, "message");
      continue;
    }
    EXPECT_EQ(ShowResults(L, "a:Resolution()"), std::to_string(h.xdpi));
    EXPECT_EQ(ShowResults(L, "a:Width(), a:Height()"),
              std::to_string(h.width) + ", " + std::to_string(h.height));
    L.Run("a:Delete()");
  }
}

// The writer lays every page out from the header, JPEG and PNG alike.
TEST_F(Agreement, ThePageIsLaidOutFromTheHeader) {
  // Pages follow this order, JPEGs first and then PNGs, so page i belongs to sources[i - 1] in the
  // checks below.
  SourceList sources(jpegs_.begin(), jpegs_.end());
  sources.insert(sources.end(), pngs_.begin(), pngs_.end());
  std::string document = dir_ / "doc.xps";
  XpsError error;
  int before = OpenDescriptors();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(WriteXpsPackage(document, sources, XpsOptions(), XpsContext(), &error)) << error.Text();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(OpenDescriptors(), before) << "a descriptor was left open";
  std::vector<PackageEntry> e = ReadPackage(document);
  const size_t n = sources.size();
  // Eight entries are independent of the pages and each page adds three. The first 8 come ahead of
  // the pictures, which is why the indexes below start from 7 + i.
  ASSERT_EQ(e.size(), 8 + 3 * n);
  for (size_t i = 1; i <= n; i++) {
    ImageHeader h = HeaderOf(sources[i - 1]);
    EXPECT_EQ(e[7 + i].name, "Documents/1/Resources/Images/" + std::to_string(i) +
                                 (h.format == ImageFormat::kPng ? ".PNG" : ".JPG"));
    // The picture must be stored byte for byte as it was in its file, not encoded again.
    EXPECT_EQ(e[7 + i].data, ReadFileBytes(sources[i - 1]));
    // The page texts are the last n entries. With n = 3, the pictures are entries 8 to 10 and the
    // pages 14 to 16, the last of the 17.
    EXPECT_EQ(e[7 + 2 * n + i].data, PageText(int(i), h, XpsOptions())) << sources[i - 1];
  }

  const std::string missing = dir_ / "missing.jpg";
  before = OpenDescriptors();
  // The first picture is good and the second is missing, so the failure comes with work already
  // begun. What was opened for page 1 has to be closed again.
  EXPECT_FALSE(WriteXpsPackage(document, {jpegs_[0], missing}, XpsOptions(), XpsContext(), &error));
  EXPECT_EQ(OpenDescriptors(), before) << "a descriptor was left open";
  // The message names the page, counted from 1, then the path and the system's own words for the
  // error.
  EXPECT_EQ(error.Text(), "page 2: '" + missing + "': No such file or directory");
}

}  // namespace
