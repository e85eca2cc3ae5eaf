// The JPEG header probe on files made by libjpeg, and the Exif reader alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef __linux__
#include <dirent.h>
#endif

#include "jpeg_fixture.h"
#include "xps/xps_internal.h"

namespace {

// No test expects a negative size, pixel type or density, so an output still holding this value
// was never written.
const int32_t kUntouched = -7;

struct Probed {
  bool ok;
  int32_t width, height, pixelType, xdpi, ydpi;
  std::string stderrText;
};

// Open descriptors of this process; -1 where that cannot be seen.
int OpenDescriptors() {
#ifdef __linux__
  // The stream opened here is itself listed, as are . and .., so the count runs a fixed amount too
  // high and only differences between calls matter.
  DIR *dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (readdir(dir)) count++;
  closedir(dir);
  return count;
#else
  return -1;
#endif
}

// Every call must leave the file closed, whatever the outcome.
Probed Probe(const std::string &path) {
  Probed p = {false, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, ""};
  // Counted before the capture starts and again after it ends, so that the capture's own
  // descriptors do not upset the comparison. Where the count is -1, both sides agree and the check
  // passes.
  int before = OpenDescriptors();
  testing::internal::CaptureStderr();
  p.ok = ProbeJpegHeader(path.c_str(), &p.width, &p.height, &p.pixelType, &p.xdpi, &p.ydpi);
  p.stderrText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(OpenDescriptors(), before) << "a descriptor was left open";
  return p;
}

// The file is removed while `file` is still in scope: a system that refuses to delete an open file
// then reveals a leaked handle even where OpenDescriptors sees nothing.
Probed ProbeBytes(const std::string &bytes) {
  ScratchFile file(bytes);
  Probed p = Probe(file.path());
  EXPECT_EQ(std::remove(file.path().c_str()), 0) << "the file is still open";  // on Windows
  return p;
}

// The sides are odd and unequal, so neither a swap of width and height nor rounding up to whole
// 8-pixel blocks (40 by 24) could pass for the right answer.
JpegSpec Jfif(int components, int unit, int x, int y) {
  JpegSpec s;
  s.width = 37;
  s.height = 23;
  s.components = components;
  s.jfifUnit = unit;
  s.jfifX = x;
  s.jfifY = y;
  return s;
}

JpegSpec NoJfif(int components) {
  JpegSpec s = Jfif(components, 0, 1, 1);
  s.jfif = false;
  return s;
}

JpegSpec Progressive(JpegSpec s) {
  s.progressive = true;
  return s;
}

JpegSpec Portrait(JpegSpec s) {
  s.width = 19;
  s.height = 52;
  return s;
}

JpegSpec WithExif(JpegSpec s, ExifSpec e) {
  s.exif = e;
  return s;
}

// The expected size is taken from `spec`. The expected pixelType is 5 for one component and 3 for
// three or four.
struct HeaderCase {
  const char *name;
  JpegSpec spec;
  int32_t pixelType, xdpi, ydpi;
};

const ExifSpec kExif300{300, 1, 300, 1, 2, false};

// Each axis is settled by itself: a usable Exif value first, then a nonzero JFIF density with unit
// 1 or 2, then 96. Values per centimetre are multiplied by 2.54 and cut, not rounded: 118 gives
// 299.72 and so 299. An Exif value of 1/3 is cut to 0, which counts as unusable.
const HeaderCase kHeaders[] = {
    {"gray", Jfif(1, 1, 72, 72), 5, 72, 72},
    {"colour", Jfif(3, 1, 72, 72), 3, 72, 72},
    {"colour portrait", Portrait(Jfif(3, 1, 72, 72)), 3, 72, 72},
    {"CMYK with Adobe segment", NoJfif(4), 3, 96, 96},
    {"gray progressive", Progressive(Jfif(1, 1, 72, 72)), 5, 72, 72},
    {"colour progressive", Progressive(Jfif(3, 1, 72, 72)), 3, 72, 72},
    {"no APP segment at all", NoJfif(3), 3, 96, 96},
    {"gray without any segment", NoJfif(1), 5, 96, 96},
    {"JFIF unit 0 is an aspect ratio", Jfif(3, 0, 72, 72), 3, 96, 96},
    {"JFIF unit 1, non-square", Jfif(3, 1, 300, 150), 3, 300, 150},
    {"JFIF unit 1, one density 0", Jfif(3, 1, 0, 200), 3, 96, 200},
    {"JFIF unit 2 truncates", Jfif(3, 2, 118, 100), 3, 299, 254},
    {"JFIF unit 2, densities 0", Jfif(3, 2, 0, 0), 3, 96, 96},
    {"JFIF unit 3 is unknown", Jfif(3, 3, 300, 300), 3, 96, 96},
    {"Exif only", WithExif(NoJfif(3), kExif300), 3, 300, 300},
    {"Exif wins over JFIF", WithExif(Jfif(3, 1, 72, 72), {240, 1, 200, 1, 2, false}), 3, 240, 200},
    {"Exif in centimetres", WithExif(NoJfif(3), {118, 1, 1000, 10, 3, false}), 3, 299, 254},
    {"Exif without unit means inch", WithExif(NoJfif(1), {150, 1, 150, 1, 0, false}), 5, 150, 150},
    {"Exif fraction truncates", WithExif(NoJfif(3), {7299, 100, 1, 3, 2, false}), 3, 72, 96},
    {"Exif big-endian", WithExif(NoJfif(4), {300, 1, 72, 1, 2, true}), 3, 300, 72},
    {"Exif zero denominator falls to JFIF per axis",
     WithExif(Jfif(3, 1, 150, 120), {300, 0, 200, 1, 2, false}), 3, 150, 200},
    {"Exif unit 1 falls to JFIF", WithExif(Jfif(3, 2, 118, 118), {300, 1, 300, 1, 1, false}), 3,
     299, 299},
    {"Exif beyond 32 bits falls to 96", WithExif(NoJfif(3), {0xFFFFFFFF, 1, 0, 1, 2, false}), 3,
     96, 96},
};

TEST(ProbeJpegHeader, ReportsSizeModelAndResolution) {
  for (const HeaderCase &c : kHeaders) {
    SCOPED_TRACE(c.name);
    Probed p = ProbeBytes(MakeJpeg(c.spec));
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.width, c.spec.width);
    EXPECT_EQ(p.height, c.spec.height);
    EXPECT_EQ(p.pixelType, c.pixelType);
    EXPECT_EQ(p.xdpi, c.xdpi);
    EXPECT_EQ(p.ydpi, c.ydpi);
    EXPECT_EQ(p.stderrText, "");
  }
}

// An XMP packet shares APP1 with Exif; only the Exif one carries resolution.
TEST(ProbeJpegHeader, LooksPastOtherApp1Segments) {
  JpegSpec spec = WithExif(NoJfif(3), kExif300);
  std::string jpeg = MakeJpeg(spec);
  // The length field 0x0022 is 34: its own 2 bytes, 28 of the name, a NUL and 3 of <x>. The 2
  // marker bytes make it 36, passed explicitly because the string would otherwise end at the NUL.
  std::string xmp("\xFF\xE1\x00\x22http://ns.adobe.com/xap/1.0/\0<x>", 36);
  Probed p = ProbeBytes(jpeg.substr(0, 2) + xmp + jpeg.substr(2));
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.xdpi, 300);
  EXPECT_EQ(p.ydpi, 300);
}

// Stray bytes before two markers: two warnings, of which libjpeg shows the first.
TEST(ProbeJpegHeader, ReadsOnAfterWarnings) {
  std::string jpeg = MakeJpeg(Jfif(3, 1, 200, 100));
  // Each place is searched for afresh, so the first insertion cannot misplace the second. The
  // frame header (FF C0) precedes the scan (FF DA), hence the warning shown counts 3 bytes, not 2.
  jpeg.insert(jpeg.find("\xFF\xDA"), "\x01\x02");
  jpeg.insert(jpeg.find("\xFF\xC0"), "\x01\x02\x03");
  Probed p = ProbeBytes(jpeg);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.stderrText, "Corrupt JPEG data: 3 extraneous bytes before marker 0xc0\n");
  EXPECT_EQ(p.width, 37);
  EXPECT_EQ(p.xdpi, 200);
  EXPECT_EQ(p.ydpi, 100);
}

struct FailureCase {
  const char *name;
  std::string bytes;
  const char *firstLine;
  size_t lines;
};

std::vector<FailureCase> FailureCases() {
  std::string jpeg = MakeJpeg(Jfif(3, 1, 72, 72));
  size_t frame = jpeg.find("\xFF\xC0"), scan = jpeg.find("\xFF\xDA");
  // The 8-byte signature, then an IHDR chunk without its checksum: 4 bytes of length, 4 of name
  // and 13 of data, 29 in all.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 29);
  return {
      {"empty file", "", "Empty input file", 1},
      {"a PNG file", png, "Not a JPEG file: starts with 0x89 0x50", 1},
      {"cut after SOI", jpeg.substr(0, 2), "Premature end of JPEG file", 2},
      {"cut inside APP0", jpeg.substr(0, 9), "Premature end of JPEG file", 2},
      {"cut inside the frame header", jpeg.substr(0, frame + 7), "Premature end of JPEG file", 2},
      {"cut before the scan", jpeg.substr(0, scan), "Premature end of JPEG file", 2},
      {"cut inside the scan header", jpeg.substr(0, scan + 5), "Premature end of JPEG file", 2},
  };
}

TEST(ProbeJpegHeader, FailsWithTheLibrarysMessage) {
  for (const FailureCase &c : FailureCases()) {
    SCOPED_TRACE(c.name);
    Probed p = ProbeBytes(c.bytes);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.stderrText.substr(0, p.stderrText.find('\n')), c.firstLine);
    EXPECT_EQ(size_t(std::count(p.stderrText.begin(), p.stderrText.end(), '\n')), c.lines)
        << p.stderrText;
    EXPECT_TRUE(!p.stderrText.empty() && p.stderrText.back() == '\n');
    // A failure must not leave a half-filled answer, even in the rows cut after the frame header,
    // which already gave the size.
    for (int32_t v : {p.width, p.height, p.pixelType, p.xdpi, p.ydpi}) EXPECT_EQ(v, kUntouched);
  }
}

TEST(ProbeJpegHeader, NamesAPathItCannotOpen) {
  std::string path = testing::TempDir() + "toxps-no-such-dir/missing.jpg";
  Probed p = Probe(path);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.stderrText, "Error: can't open '" + path + "'\n");
  for (int32_t v : {p.width, p.height, p.pixelType, p.xdpi, p.ydpi}) EXPECT_EQ(v, kUntouched);
}

// The caller owns the stream: the probe leaves it open, on success or not.
TEST(ProbeJpegStream, LeavesTheFileOpen) {
  const struct {
    std::string bytes;
    bool ok;
  } cases[] = {{MakeJpeg(Jfif(1, 1, 300, 300)), true}, {"GIF89a", false}};
  for (const auto &c : cases) {
    const std::string &bytes = c.bytes;
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    // The probe must start at the first byte, and C asks for a flush or a repositioning between
    // writing and reading one stream.
    rewind(file);
    int32_t w = 0, h = 0, type = 0, x = 0, y = 0;
    testing::internal::CaptureStderr();
    bool ok = ProbeJpegStream(file, &w, &h, &type, &x, &y);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(fseek(file, 0, SEEK_END), 0);
    EXPECT_EQ(ftell(file), long(bytes.size()));
    EXPECT_EQ(fclose(file), 0);
  }
}

// ---- ReadExifResolution on its own

struct Dpi {
  bool ok;
  int32_t x, y;
};

// An exact-size heap copy, so that a sanitizer sees any read past the end.
Dpi ReadExif(const std::string &segment, size_t size) {
  std::vector<unsigned char> bytes(segment.begin(), segment.begin() + size);
  // The tests expect 0 in both even where the reader returns false, so this start value shows that
  // it clears its outputs itself.
  Dpi d = {false, kUntouched, kUntouched};
  d.ok = ReadExifResolution(bytes.empty() ? nullptr : bytes.data(), size, &d.x, &d.y);
  return d;
}

Dpi ReadExif(const std::string &segment) { return ReadExif(segment, segment.size()); }

// All 4 bytes from `at` on must lie inside the segment. The low byte goes first, 0xFFFFFFF8 as F8
// FF FF FF, which suits only segments built little-endian.
void Patch32(std::string &segment, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) segment[at + i] = char(v >> (8 * i));  // little-endian
}

// Offsets in a segment from MakeExifSegment (TIFF data starts at 6).
const size_t kIfd0Offset = 6 + 4;
const size_t kEntryCount = 6 + 8;
// The TIFF header takes 8 bytes and the entry count 2, so the first entry, X's, starts at 10. Its
// tag, type, count and value offset lie 0, 2, 4 and 8 bytes in, which puts the offset at 24 in the
// segment and the type at 18.
const size_t kXValueOffset = 6 + 10 + 8;
const size_t kXType = 6 + 10 + 2;

TEST(ReadExifResolution, RefusesWhatIsNotExif) {
  std::string good = MakeExifSegment(kExif300);
  // Apart from the short and foreign strings, each row spoils one field of a good segment. The
  // last stops at 13 bytes, one short of the 6-byte name and the 8-byte TIFF header.
  std::string notExif[] = {"", "Exif", std::string("Exif\0\1", 6) + good.substr(6),
                           std::string("http://ns.adobe.com/xap/1.0/\0", 29),
                           good.substr(0, 6) + "XX" + good.substr(8),
                           good.substr(0, 8) + std::string("\x2B\0", 2) + good.substr(10),
                           good.substr(0, 13)};
  for (const std::string &bytes : notExif) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    Dpi d = ReadExif(bytes);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
  }
}

TEST(ReadExifResolution, ReadsBothByteOrders) {
  for (bool big : {false, true}) {
    Dpi d = ReadExif(MakeExifSegment({1000, 10, 118, 1, 3, big}));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.x, 254);
    EXPECT_EQ(d.y, 299);
  }
}

// Y's rational is the segment's last 8 bytes, X's the 8 before them.
TEST(ReadExifResolution, StaysInsideATruncatedSegment) {
  std::string segment = MakeExifSegment({300, 1, 150, 1, 2, false});
  for (size_t size = 0; size < segment.size(); size++) {
    SCOPED_TRACE(size);
    Dpi d = ReadExif(segment, size);
    // The name and the TIFF header, 14 bytes, are enough for true, whether or not a value can be
    // read. X appears once its 8 bytes are complete; Y stays 0 because the loop ends one byte
    // before its rational is whole.
    EXPECT_EQ(d.ok, size >= 14);
    EXPECT_EQ(d.x, size >= segment.size() - 8 ? 300 : 0);
    EXPECT_EQ(d.y, 0);
  }
}

TEST(ReadExifResolution, IgnoresBadOffsetsAndTypes) {
  const std::string good = MakeExifSegment({300, 1, 150, 1, 2, false});
  // Offsets count from the TIFF header, hence the 6 off. An 8-byte rational fits no later than
  // tiffSize - 8; that is where Y's lies, so X then reads 150. An offset of 0xFFFFFFFC plus 8
  // would wrap to 4 in 32 bits and seem to fit.
  const size_t tiffSize = good.size() - 6;
  struct {
    const char *name;
    size_t at;
    uint32_t value;
    int32_t x, y;
  } cases[] = {
      {"IFD0 far away", kIfd0Offset, 0xFFFFFFF8, 0, 0},
      {"IFD0 at the last byte", kIfd0Offset, uint32_t(tiffSize - 1), 0, 0},
      {"X value wraps round", kXValueOffset, 0xFFFFFFFC, 0, 150},
      {"X value half outside", kXValueOffset, uint32_t(tiffSize - 4), 0, 150},
      {"X value just fits", kXValueOffset, uint32_t(tiffSize - 8), 150, 150},
      {"X not a RATIONAL", kXType, 4, 0, 150},
      {"no entries", kEntryCount, 0, 0, 0},
      {"more entries than fit", kEntryCount, 0xFFFF, 300, 150},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    // These two fields are 16 bits wide; Patch32 would also overwrite the 2 bytes that follow
    // them.
    if (c.at == kXType || c.at == kEntryCount) {
      bytes[c.at] = char(c.value);
      bytes[c.at + 1] = char(c.value >> 8);
    } else {
      Patch32(bytes, c.at, c.value);
    }
    Dpi d = ReadExif(bytes);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.x, c.x);
    EXPECT_EQ(d.y, c.y);
  }
}

TEST(ReadExifResolution, RefusesUnusableValues) {
  // The upper limit is 2147483647, and 0x80000000 is one past it. Per centimetre, 900000000 * 2.54
  // is 2286000000, too large, while 845000000 gives 2146300000, which fits. An axis refused with 0
  // does not affect the other.
  const struct {
    ExifSpec exif;
    int32_t x, y;
  } cases[] = {
      {{300, 0, 0, 1, 2, false}, 0, 0},                    // den 0; num 0
      {{0x80000000, 1, 0x7FFFFFFF, 1, 2, false}, 0, 0x7FFFFFFF},
      {{900000000, 1, 845000000, 1, 3, false}, 0, 2146300000},  // cm past 32 bits
      {{1, 2, 3, 1, 2, false}, 0, 3},                      // below one dot per inch
      {{300, 1, 300, 1, 1, false}, 0, 0},                  // unit 1: no absolute unit
      {{300, 1, 300, 1, 4, false}, 0, 0},
  };
  for (const auto &c : cases) {
    Dpi d = ReadExif(MakeExifSegment(c.exif));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.x, c.x) << c.exif.xNum << "/" << c.exif.xDen << " unit " << c.exif.unit;
    EXPECT_EQ(d.y, c.y) << c.exif.yNum << "/" << c.exif.yDen << " unit " << c.exif.unit;
  }
}

}  // namespace
