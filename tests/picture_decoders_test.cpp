// The decoders of the pictures XPS cannot hold as they are: their samples
// against an independent decoder's, exactly, for files made here of every
// kind each format tells apart; and their refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoded_reference.h"
#include "files.h"
#include "run_command.h"
#include "host/image_file.h"
#include "pictures/decoded_picture.h"
#include "pictures/sample_depth.h"

namespace {

struct Kind {
  const char *name;     // the fixture's file name
  const char *command;  // makes it from src.png (16-bit RGBA noise) in the folder
  SampleLayout layout;
  int bitDepth;
  bool converted;
  int widened = 0;  // n for a maxval of 2^n - 1 no PNG depth has: widened by repeating its bits
};

// 16-bit RGBA noise, and its gray and opaque variants, to make fixtures from.
void MakeSources(const ScratchDir &dir) {
  MustRun("cd " + dir.path() +
          " && convert -seed 7 -size 23x9 xc:'rgba(0,0,0,0.5)' +noise Random -depth 16 src.png");
}

// Decodes `path` and compares its samples with ImageMagick's, or for a
// picture whose maxval PNG lacks, with ImageMagick's rounded to 8 bits.
void ExpectSameAsMagick(const std::string &path, const Kind &kind) {
  DecodeOutcome d = DecodeFile(path);
  ASSERT_TRUE(d.ok) << path << ": " << d.reason;
  const DecodedFacts &f = d.picture.facts;
  EXPECT_EQ(f.layout, kind.layout) << kind.name;
  EXPECT_EQ(f.bitDepth, kind.bitDepth) << kind.name;
  EXPECT_EQ(f.converted, kind.converted) << kind.name;
  ReferencePixels ref = MagickPixels(path);
  ASSERT_EQ(f.width, ref.width) << kind.name;
  ASSERT_EQ(f.height, ref.height) << kind.name;
  std::vector<uint16_t> ours = Rgba16(d.picture);
  if (kind.converted && f.bitDepth == 8)  // ImageMagick's 16 bits, rounded to ours
    for (uint16_t &v : ref.rgba) v = uint16_t((v + 128) / 257 * 257);
  if (kind.widened) {  // the file's value back from ImageMagick's 16 bits, widened as documented
    uint32_t maxval = (1u << kind.widened) - 1, top = (1u << f.bitDepth) - 1;
    for (uint16_t &v : ref.rgba)
      v = uint16_t(ScaleSample((v * maxval + 32767) / 65535, kind.widened, f.bitDepth) * (65535 / top));
  }
  size_t differ = 0;
  for (size_t i = 0; i < ours.size(); i++) differ += ours[i] != ref.rgba[i];
  EXPECT_EQ(differ, 0u) << kind.name << ": samples differ from ImageMagick's";
}

TEST(PnmDecoder, EveryKindHasImageMagicksSamples) {
  const Kind kinds[] = {
      {"plain.pbm", "convert src.png -monochrome -compress none plain.pbm", SampleLayout::kGray, 1, false},
      {"raw.pbm", "convert src.png -monochrome raw.pbm", SampleLayout::kGray, 1, false},
      {"plain.pgm", "convert src.png -colorspace gray -depth 8 -compress none plain.pgm", SampleLayout::kGray, 8, false},
      {"plain16.ppm", "convert src.png -depth 16 -compress none plain16.ppm", SampleLayout::kRgb, 16, false},
      {"raw2.pgm", "convert src.png -colorspace gray -depth 2 raw2.pgm", SampleLayout::kGray, 2, false},
      {"raw4.pgm", "convert src.png -colorspace gray -depth 4 raw4.pgm", SampleLayout::kGray, 4, false},
      {"raw16.pgm", "convert src.png -colorspace gray -depth 16 raw16.pgm", SampleLayout::kGray, 16, false},
      {"raw.ppm", "convert src.png -depth 8 raw.ppm", SampleLayout::kRgb, 8, false},
      {"raw16.ppm", "convert src.png -depth 16 raw16.ppm", SampleLayout::kRgb, 16, false},
      // maxval 3 and 1 in RGB: PNG's RGB has 8 bits at the least, factors 85 and 255
      {"raw2.ppm", "convert src.png -depth 2 raw2.ppm", SampleLayout::kRgb, 8, false},
      // maxval 127 and 1023: 7 and 10 bits, which no PNG depth has
      {"raw7.ppm", "convert src.png -depth 7 raw7.ppm", SampleLayout::kRgb, 8, false, 7},
      {"raw10.pgm", "convert src.png -colorspace gray -depth 10 raw10.pgm", SampleLayout::kGray, 16, false, 10},
      // maxval 100 and 1000: rounded to 8 and 16 bits
      {"maxval100.pgm", "printf 'P2\\n4 1\\n100\\n0 37 99 100\\n' > maxval100.pgm", SampleLayout::kGray, 8, true},
      {"maxval1000.ppm", "printf 'P3\\n1 1\\n1000\\n1 500 999\\n' > maxval1000.ppm", SampleLayout::kRgb, 16, true},
      {"gray.pam", "convert src.png -colorspace gray -alpha off -depth 8 gray.pam", SampleLayout::kGray, 8, false},
      {"grayalpha.pam", "convert src.png -colorspace gray -depth 16 grayalpha.pam", SampleLayout::kGrayAlpha, 16, false},
      {"rgb.pam", "convert src.png -alpha off -depth 16 rgb.pam", SampleLayout::kRgb, 16, false},
      {"rgba.pam", "convert src.png -depth 8 rgba.pam", SampleLayout::kRgba, 8, false},
      // written by hand: ImageMagick writes no BLACKANDWHITE tuples; 0 is black
      {"bw.pam", "printf 'P7\\nWIDTH 3\\nHEIGHT 2\\nDEPTH 1\\nMAXVAL 1\\nTUPLTYPE BLACKANDWHITE\\nENDHDR\\n"
                 "\\0\\1\\0\\1\\1\\0' > bw.pam", SampleLayout::kGray, 1, false},
      {"comments.pgm", "printf 'P2 # a comment\\n#another\\n3 1\\n5\\n0 2 5\\n' > comments.pgm", SampleLayout::kGray, 8, false},
  };
  ScratchDir dir;
  MakeSources(dir);
  for (const Kind &kind : kinds) {
    MustRun("cd " + dir.path() + " && " + kind.command);
    ExpectSameAsMagick(dir / kind.name, kind);
  }
}

// PBM's 1 is black; PNG's 1-bit gray has 0 black, and the spare bits of a
// row's last byte are clear.
TEST(PnmDecoder, BitmapsInvertAndClearTheirSpareBits) {
  ScratchFile file(std::string("P4\n3 2\n\xBF\x40", 10), ".pbm");
  DecodeOutcome d = DecodeFile(file.path());
  ASSERT_TRUE(d.ok) << d.reason;
  EXPECT_EQ(d.picture.samples, (std::vector<unsigned char>{0x40, 0xA0}));
}

TEST(PnmDecoder, RefusesHostileFilesInOneLine) {
  struct Case { std::string bytes; const char *reason; };
  const Case cases[] = {
      {"P5\n3 2\n255\nabc", "a PNM file cut short"},
      {"P6\n70000 70000\n255\n", "PNM picture of 70000 x 70000 pixels, past the size limit"},
      {"P5\n2 1\n70000\n\0\0", "a PNM file whose maxval is not 1 to 65535"},
      {"P2\n2 1\n9\n3 10\n", "a PNM sample above its maxval"},
      {"P3\n2 1\n255\n1 2 3 4 x 6\n", "a PNM file cut short or with a bad sample"},
      {"P5\n99999999999 1\n255\n", "a PNM file with a bad header"},
      {"P5\n0 1\n255\n", "PNM picture of no pixels"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\1\2\3\4",
       "a PAM picture of tuple type CMYK, which is not supported"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\1\2\3",
       "a PAM header whose depth does not fit its tuple type"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\n", "a PAM file whose header does not end"},
  };
  for (const Case &c : cases) {
    ScratchFile file(c.bytes, ".pnm");
    DecodeOutcome d = DecodeFile(file.path());
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.reason, c.reason) << c.bytes.substr(0, 12);
    EXPECT_TRUE(d.picture.samples.empty()) << c.reason;
  }
  // The limits hold for what the header claims: one pixel past them is refused.
  ScratchFile file(std::string("P5\n4 4\n255\n") + std::string(16, 'x'), ".pgm");
  DecodeLimits limits;
  limits.maxPixels = 15;
  EXPECT_FALSE(DecodeFile(file.path(), limits).ok);
  limits.maxPixels = 16;
  EXPECT_TRUE(DecodeFile(file.path(), limits).ok);
}

}  // namespace

namespace {

// BMP files of every header version, made from ImageMagick's by rewriting
// their headers: each has the pixels of the file it came from.
const char kBmpVariants[] = R"(
import struct, sys
def load(n): return bytearray(open(n, 'rb').read())
def save(n, b):
    struct.pack_into('<I', b, 2, len(b)); open(n, 'wb').write(b)
def shorten(src, dst, keep, size=None, compression=None):
    b = load(src); hs, = struct.unpack_from('<I', b, 14)
    cut = hs - keep; b[14 + keep:14 + hs] = b''
    struct.pack_into('<I', b, 14, size or keep)
    struct.pack_into('<I', b, 10, struct.unpack_from('<I', b, 10)[0] - cut)
    if compression is not None: struct.pack_into('<I', b, 30, compression)
    save(dst, b)
shorten('v5.bmp', 'v4.bmp', 108)
shorten('v5.bmp', 'v3.bmp', 56)
shorten('s565.bmp', 'v2.bmp', 52)
shorten('s565.bmp', 'info_fields.bmp', 52, 40)
shorten('v5.bmp', 'info_alpha.bmp', 56, 40, 6)
b = load('a24.bmp'); b[54:54] = bytes(24)
struct.pack_into('<I', b, 14, 64); struct.pack_into('<I', b, 10, 54 + 24); save('os2.bmp', b)
b = load('a24.bmp'); w, h = struct.unpack_from('<ii', b, 18); row = (w * 3 + 3) // 4 * 4
rows = [b[54 + i * row:54 + (i + 1) * row] for i in range(h)]
b[54:] = b''.join(reversed(rows)); struct.pack_into('<i', b, 22, -h); save('topdown.bmp', b)
)";

enum class Reference { kPillow, kMagick };

struct BmpKind {
  const char *name, *from;  // `from`: the file ImageMagick or Pillow reads for the reference
  Reference reference;
  SampleLayout layout;
  int bitDepth;
};

TEST(BmpDecoder, EveryHeaderAndDepthHasTheReferenceSamples) {
  ScratchDir dir;
  MakeSources(dir);
  MustRun("cd " + dir.path() +
          " && convert src.png -alpha off -type truecolor -density 300 -units PixelsPerInch BMP3:a24.bmp"
          " && convert src.png -alpha off -type palette -compress none BMP3:p8.bmp"
          " && convert src.png -alpha off -type palette BMP3:r8.bmp"
          " && convert src.png -alpha off -colors 12 -type palette BMP3:p4.bmp"
          " && convert src.png -alpha off -monochrome BMP3:p1.bmp"
          " && convert src.png -alpha off -type palette BMP2:c8.bmp"
          " && convert src.png -alpha off -type truecolor BMP2:c24.bmp"
          " && convert src.png BMP:v5.bmp"
          " && convert src.png -alpha off -define bmp:subtype=RGB565 BMP:s565.bmp"
          " && convert src.png -alpha off -define bmp:subtype=RGB555 BMP:s555.bmp"
          " && convert src.png -define bmp:subtype=ARGB4444 BMP:s4444.bmp"
          " && convert src.png -define bmp:subtype=ARGB1555 BMP:s1555.bmp"
          " && /usr/bin/python3 -c " + ShellQuote(kBmpVariants));
  const BmpKind kinds[] = {
      {"a24.bmp", "a24.bmp", Reference::kPillow, SampleLayout::kRgb, 8},
      {"p8.bmp", "p8.bmp", Reference::kPillow, SampleLayout::kPalette, 8},
      {"r8.bmp", "r8.bmp", Reference::kPillow, SampleLayout::kPalette, 8},
      {"p4.bmp", "p4.bmp", Reference::kPillow, SampleLayout::kPalette, 4},
      {"p1.bmp", "p1.bmp", Reference::kPillow, SampleLayout::kPalette, 1},
      {"c8.bmp", "c8.bmp", Reference::kPillow, SampleLayout::kPalette, 8},
      {"c24.bmp", "c24.bmp", Reference::kPillow, SampleLayout::kRgb, 8},
      {"v5.bmp", "v5.bmp", Reference::kPillow, SampleLayout::kRgba, 8},
      {"v4.bmp", "v5.bmp", Reference::kPillow, SampleLayout::kRgba, 8},
      {"v3.bmp", "v5.bmp", Reference::kPillow, SampleLayout::kRgba, 8},
      {"info_alpha.bmp", "v5.bmp", Reference::kPillow, SampleLayout::kRgba, 8},
      {"s565.bmp", "s565.bmp", Reference::kMagick, SampleLayout::kRgb, 8},
      {"v2.bmp", "s565.bmp", Reference::kMagick, SampleLayout::kRgb, 8},
      {"info_fields.bmp", "s565.bmp", Reference::kMagick, SampleLayout::kRgb, 8},
      {"s555.bmp", "s555.bmp", Reference::kMagick, SampleLayout::kRgb, 8},
      {"s4444.bmp", "s4444.bmp", Reference::kMagick, SampleLayout::kRgba, 8},
      {"s1555.bmp", "s1555.bmp", Reference::kMagick, SampleLayout::kRgba, 8},
      {"os2.bmp", "a24.bmp", Reference::kPillow, SampleLayout::kRgb, 8},
      {"topdown.bmp", "a24.bmp", Reference::kPillow, SampleLayout::kRgb, 8},
  };
  for (const BmpKind &kind : kinds) {
    DecodeOutcome d = DecodeFile(dir / kind.name);
    ASSERT_TRUE(d.ok) << kind.name << ": " << d.reason;
    const DecodedFacts &f = d.picture.facts;
    EXPECT_EQ(f.layout, kind.layout) << kind.name;
    EXPECT_EQ(f.bitDepth, kind.bitDepth) << kind.name;
    ReferencePixels ref = kind.reference == Reference::kPillow ? PillowPixels(dir / kind.from)
                                                               : MagickPixels(dir / kind.from);
    ASSERT_EQ(f.width, ref.width) << kind.name;
    ASSERT_EQ(f.height, ref.height) << kind.name;
    if (std::string(kind.name) == "s4444.bmp")  // ImageMagick widens 4 bits to v << 4: 15 is 240
      for (uint16_t &v : ref.rgba) v = uint16_t((v / 257 >> 4) * 17 * 257);
    EXPECT_TRUE(Rgba16(d.picture) == ref.rgba) << kind.name << ": samples differ from the reference";
  }
  // 300 dpi as ImageMagick writes it, in pixels per metre.
  DecodeOutcome d = DecodeFile(dir / "a24.bmp");
  EXPECT_EQ(d.picture.facts.xPerMetre, 11811u);
  EXPECT_EQ(d.picture.facts.yPerMetre, 11811u);
  EXPECT_EQ(d.picture.icc, "");
}

// A V5 header's embedded profile is carried byte for byte.
TEST(BmpDecoder, AnEmbeddedProfileIsKept) {
  ScratchDir dir;
  MakeSources(dir);
  MustRun("cd " + dir.path() +
          " && /usr/bin/python3 -c 'from PIL import ImageCms; open(\"srgb.icc\", \"wb\").write("
          "ImageCms.ImageCmsProfile(ImageCms.createProfile(\"sRGB\")).tobytes())'"
          " && convert src.png -alpha off -profile srgb.icc BMP:icc.bmp");
  DecodeOutcome d = DecodeFile(dir / "icc.bmp");
  ASSERT_TRUE(d.ok) << d.reason;
  std::string profile = ReadFileBytes(dir / "srgb.icc");
  ASSERT_FALSE(profile.empty());
  EXPECT_TRUE(d.picture.icc == profile) << d.picture.icc.size() << " bytes";
}

// RLE data with every escape: runs, literals (odd lengths padded), a move
// ahead, an early end of line and of the picture; the pixels skipped are
// index 0. Rows are bottom-up. (Pillow and ImageMagick both refuse data that
// ends before the last row; r8.bmp above is ImageMagick's RLE8 of a whole
// picture.)
TEST(BmpDecoder, RunLengthEscapesPlaceThePixels) {
  auto file = [](int bits, const std::string &data) {
    std::string b = "BM" + std::string(8, '\0') + std::string("\x3e\0\0\0", 4);  // offset 62
    unsigned char info[40] = {40, 0, 0, 0, 6, 0, 0, 0, 3, 0, 0, 0, 1, 0, (unsigned char)bits, 0,
                              (unsigned char)(bits == 8 ? 1 : 2), 0, 0, 0};
    info[20] = (unsigned char)data.size();  // the coded bytes
    info[32] = 2;  // two palette entries
    b.append(reinterpret_cast<const char *>(info), 40);
    b.append("\x10\x20\x30\0\x40\x50\x60\0", 8);
    b += data;
    for (int i = 0; i < 4; i++) b[2 + i] = char(b.size() >> 8 * i & 0xFF);  // the file's size
    return b;
  };
  // 6 x 3: bottom row a run of 3 then a literal of 3; then a move of 2 right
  // and 1 up, a run of 2 and the end of the picture.
  const unsigned char rle8[] = {3, 1, 0, 3, 1, 0, 1, 0, 0, 0, 0, 2, 2, 1, 2, 1, 0, 1};
  const unsigned char rle4[] = {3, 0x11, 0, 3, 0x10, 0x10, 0, 0, 0, 2, 2, 1, 2, 0x11, 0, 1};
  const std::vector<unsigned char> rows8 = {0, 0, 1, 1, 0, 0,   0, 0, 0, 0, 0, 0,   1, 1, 1, 1, 0, 1};
  const std::vector<unsigned char> rows4 = {0x00, 0x11, 0x00,   0x00, 0x00, 0x00,   0x11, 0x11, 0x01};
  struct Case { int bits; std::string data; const std::vector<unsigned char> *rows; };
  const Case cases[] = {
      {8, std::string(reinterpret_cast<const char *>(rle8), sizeof rle8), &rows8},
      {4, std::string(reinterpret_cast<const char *>(rle4), sizeof rle4), &rows4},
  };
  for (const Case &c : cases) {
    ScratchFile bmp(file(c.bits, c.data), ".bmp");
    DecodeOutcome d = DecodeFile(bmp.path());
    ASSERT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(d.picture.facts.bitDepth, c.bits);
    EXPECT_EQ(d.picture.samples, *c.rows) << "RLE" << c.bits;
    EXPECT_EQ(d.picture.palette, (std::vector<unsigned char>{0x30, 0x20, 0x10, 0x60, 0x50, 0x40}));
  }
}

}  // namespace

namespace {

struct GifKind {
  const char *name;
  int bitDepth;
  uint32_t width, height, frames;
};

// Pillow's first frame: the logical screen, the image at its place; each
// file made by ImageMagick.
TEST(GifDecoder, FirstImagesHavePillowsSamples) {
  ScratchDir dir;
  MakeSources(dir);
  MustRun("cd " + dir.path() +
          " && convert src.png -alpha off -monochrome g1.gif"
          " && convert src.png -alpha off -colors 4 g2.gif"
          " && convert src.png -alpha off -colors 7 g3.gif"
          " && convert src.png -colors 200 -interlace GIF g8i.gif"
          " && convert src.png -colors 5 -page 40x30+7+4 offset.gif"
          " && convert -delay 10 src.png -colors 9 \\( src.png -negate \\) \\( src.png -flip \\) anim.gif");
  const GifKind kinds[] = {
      {"g1.gif", 1, 23, 9, 1}, {"g2.gif", 2, 23, 9, 1},   {"g3.gif", 4, 23, 9, 1},
      {"g8i.gif", 8, 23, 9, 1}, {"offset.gif", 2, 40, 30, 1}, {"anim.gif", 4, 23, 9, 3},
  };
  for (const GifKind &kind : kinds) {
    DecodeOutcome d = DecodeFile(dir / kind.name);
    ASSERT_TRUE(d.ok) << kind.name << ": " << d.reason;
    const DecodedFacts &f = d.picture.facts;
    EXPECT_EQ(f.layout, SampleLayout::kPalette);
    EXPECT_EQ(f.bitDepth, kind.bitDepth) << kind.name;
    EXPECT_EQ(f.width, kind.width) << kind.name;
    EXPECT_EQ(f.height, kind.height) << kind.name;
    EXPECT_EQ(f.frames, kind.frames) << kind.name;
    ReferencePixels ref = PillowPixels(dir / kind.name);
    EXPECT_TRUE(Rgba16(d.picture) == ref.rgba) << kind.name << ": samples differ from Pillow's";
  }
}

}  // namespace

namespace {

// Exif of orientation 6 and 300 x 150 dpi, as a WebP EXIF chunk holds it
// (the TIFF structure alone).
const char kExifBlob[] = R"(
import struct
entries = [(0x0112, 3, 1, 6), (0x011A, 5, 1, 8 + 2 + 4 * 12 + 4), (0x011B, 5, 1, 8 + 2 + 4 * 12 + 12),
           (0x0128, 3, 1, 2)]
ifd = struct.pack('<H', len(entries)) + b''.join(
    struct.pack('<HHI', t, k, n) + (struct.pack('<HH', v, 0) if k == 3 else struct.pack('<I', v))
    for t, k, n, v in entries) + struct.pack('<I', 0)
open('exif.bin', 'wb').write(b'II*\0' + struct.pack('<I', 8) + ifd + struct.pack('<IIII', 300, 1, 150, 1))
)";

struct WebpKind {
  const char *name;
  bool animated;  // compared with Pillow's first frame, else with dwebp's PAM
  SampleLayout layout;
  bool lossy;
  uint32_t frames;
};

TEST(WebpDecoder, PicturesHaveLibwebpsOwnSamples) {
  ScratchDir dir;
  MakeSources(dir);
  MustRun("cd " + dir.path() +
          " && convert src.png -depth 8 src8.png && convert src8.png -alpha off opaque.png"
          " && convert src8.png -flip flipped.png"
          " && cwebp -quiet -lossless opaque.png -o lossless.webp"
          " && cwebp -quiet -lossless src8.png -o lossless_alpha.webp"
          " && cwebp -quiet -q 70 opaque.png -o lossy.webp"
          " && cwebp -quiet -q 70 -alpha_q 50 src8.png -o lossy_alpha.webp"
          " && img2webp -lossy src8.png -lossless flipped.png -o anim.webp"
          " && /usr/bin/python3 -c " + ShellQuote(kExifBlob) +
          " && printf 'icc profile bytes' > fake.icc"
          " && webpmux -set exif exif.bin lossy.webp -o exif.webp"
          " && webpmux -set icc fake.icc lossless.webp -o icc.webp"
          " && for f in lossless lossless_alpha lossy lossy_alpha exif icc; do dwebp -quiet $f.webp -pam -o $f.pam; done");
  const WebpKind kinds[] = {
      {"lossless", false, SampleLayout::kRgb, false, 1},
      {"lossless_alpha", false, SampleLayout::kRgba, false, 1},
      {"lossy", false, SampleLayout::kRgb, true, 1},
      {"lossy_alpha", false, SampleLayout::kRgba, true, 1},
      {"exif", false, SampleLayout::kRgb, true, 1},
      {"icc", false, SampleLayout::kRgb, false, 1},
      {"anim", true, SampleLayout::kRgba, true, 2},
  };
  for (const WebpKind &kind : kinds) {
    std::string name = kind.name;
    DecodeOutcome d = DecodeFile(dir / (name + ".webp"));
    ASSERT_TRUE(d.ok) << name << ": " << d.reason;
    const DecodedFacts &f = d.picture.facts;
    EXPECT_EQ(f.layout, kind.layout) << name;
    EXPECT_EQ(f.bitDepth, 8) << name;
    EXPECT_EQ(f.lossy, kind.lossy) << name;
    EXPECT_EQ(f.frames, kind.frames) << name;
    ReferencePixels ref = kind.animated ? PillowPixels(dir / (name + ".webp")) : MagickPixels(dir / (name + ".pam"));
    ASSERT_EQ(f.width, ref.width) << name;
    EXPECT_TRUE(Rgba16(d.picture) == ref.rgba) << name << ": samples differ from libwebp's own";
  }
  // The EXIF chunk's facts, and the ICCP chunk carried.
  DecodeOutcome exif = DecodeFile(dir / "exif.webp");
  EXPECT_EQ(exif.picture.facts.orientation, 6);
  EXPECT_EQ(exif.picture.facts.xdpi, 300u);
  EXPECT_EQ(exif.picture.facts.ydpi, 150u);
  EXPECT_EQ(DecodeFile(dir / "icc.webp").picture.icc, "icc profile bytes");
  EXPECT_EQ(DecodeFile(dir / "lossless.webp").picture.facts.orientation, 1);
}

}  // namespace

namespace {

// LoadBitmap reads the same formats through the same decoders: each pixel
// is Pillow's, laid over white, and the record's kind follows the samples.
TEST(BitmapLoadDecoded, PixelsArePillowsOverWhite) {
  ScratchDir dir;
  MakeSources(dir);
  MustRun("cd " + dir.path() +
          " && convert src.png -depth 8 src8.png"
          " && convert src.png -colors 30 -interlace GIF a.gif"
          " && convert src.png -alpha off -monochrome -density 300 -units PixelsPerInch b.bmp"
          " && convert src.png -alpha off -type palette BMP3:c.bmp"
          " && convert src.png -colorspace gray -depth 16 d.pgm"
          " && convert src.png -depth 16 e.pam"
          " && cwebp -quiet -lossless src8.png -o f.webp");
  struct Case { const char *name; uint32_t pixelType, resolution; };
  const Case cases[] = {{"a.gif", kPixelIndexed, 96}, {"b.bmp", kPixelIndexed, 300},
                        {"c.bmp", kPixelIndexed, 96}, {"d.pgm", kPixelGray, 96},
                        {"e.pam", kPixelRGB, 96},     {"f.webp", kPixelRGB, 96}};
  for (const Case &c : cases) {
    char message[kImageMessageSize] = "";
    BitmapData *record = ReadImageFile((dir / c.name).c_str(), message, sizeof message);
    ASSERT_NE(record, nullptr) << c.name << ": " << message;
    EXPECT_EQ(record->pixelType, c.pixelType) << c.name;
    EXPECT_EQ(record->resolution, c.resolution) << c.name;
    // Pillow keeps 8 bits of a 16-bit file by ImageMagick's rounding; the
    // record keeps the high byte, so 16-bit files are compared by ImageMagick's.
    bool sixteen = std::string(c.name) == "d.pgm" || std::string(c.name) == "e.pam";
    ReferencePixels ref = sixteen ? MagickPixels(dir / c.name) : PillowPixels(dir / c.name);
    ASSERT_EQ(record->width, ref.width);
    size_t differ = 0;
    for (uint32_t y = 0; y < record->height; y++)
      for (uint32_t x = 0; x < record->width; x++) {
        const uint16_t *px = &ref.rgba[(size_t(y) * ref.width + x) * 4];
        const unsigned char *row = record->pixels + size_t(y) * record->stride;
        for (int k = 0; k < 3; k++) {
          unsigned a = px[3] >> 8, v = px[k] >> 8;
          unsigned want = (v * a + 255 * (255 - a) + 127) / 255;
          unsigned got = record->pixelType == kPixelRGB ? row[3 * x + k]
                         : record->pixelType == kPixelGray ? row[x]
                                                           : record->palette.entries[row[x]].bytes[k];
          differ += got != want;
        }
      }
    EXPECT_EQ(differ, 0u) << c.name;
    ReleaseBitmapData(record);
  }
  // A hostile header is one line, as for the other formats.
  ScratchFile huge("P6\n70000 70000\n255\n", ".ppm");
  char message[kImageMessageSize] = "";
  EXPECT_EQ(ReadImageFile(huge.path().c_str(), message, sizeof message), nullptr);
  EXPECT_NE(std::string(message).find("larger than this program takes"), std::string::npos) << message;
}

}  // namespace

namespace {

// Hostile and broken files of each format: headers claiming far more than
// the limits, files cut short, data no decoder can take. Each is refused
// with its one line, before the samples are allocated where the header
// already says enough.
const char kHostileFiles[] = R"(
import struct
def bmp(name, width, height, bpp, compression, data=b'', masks=b'', palette=b''):
    off = 14 + 40 + len(masks) + len(palette)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bpp, compression, len(data), 0, 0,
                       len(palette) // 4, 0)
    body = info + masks + palette + data
    open(name, 'wb').write(b'BM' + struct.pack('<IHHI', 14 + len(body), 0, 0, off) + body)
bmp('huge.bmp', 70000, 70000, 24, 0)
bmp('rows_short.bmp', 4, 4, 24, 0, bytes(20))
bmp('bpp7.bmp', 4, 4, 7, 0, bytes(64))
bmp('jpeg.bmp', 4, 4, 24, 4, b'\xff\xd8\xff')
bmp('rle_short.bmp', 4, 4, 8, 1, b'\x04\x01\x00', palette=bytes(8))
bmp('mask_runs.bmp', 4, 4, 32, 3, bytes(64), masks=struct.pack('<III', 0xF0F0, 0xF00, 0xF))
bmp('topdown_rle.bmp', 4, -4, 8, 1, b'\x00\x01', palette=bytes(8))
def gif(name, width, height, table=True, body=b''):
    flags = 0x80 if table else 0
    open(name, 'wb').write(b'GIF89a' + struct.pack('<HHBBB', width, height, flags, 0, 0) +
                           (bytes(6) if table else b'') + body)
image = b',' + struct.pack('<HHHHB', 0, 0, 2, 2, 0)
gif('gif_huge.gif', 65535, 65535, body=image + b'\x02\x02\x44\x01\x00;')
gif('gif_no_table.gif', 2, 2, table=False, body=image + b'\x02\x02\x44\x01\x00;')
gif('gif_no_image.gif', 2, 2, body=b'!\xf9\x04\x01\x00\x00\x00\x00;')
gif('gif_cut.gif', 2, 2, body=image + b'\x02\x05\x44')
gif('gif_lzw.gif', 2, 2, body=image + b'\x02\x02\xff\xff\x00;')
open('webp_garbage.webp', 'wb').write(b'RIFF' + struct.pack('<I', 20) + b'WEBPVP8L' + bytes(12))
)";

TEST(PictureDecoders, HostileFilesAreOneLineAndKeepNothing) {
  ScratchDir dir;
  MakeSources(dir);
  MustRun("cd " + dir.path() + " && /usr/bin/python3 -c " + ShellQuote(kHostileFiles) +
          " && convert src.png -depth 8 src8.png && cwebp -quiet src8.png -o whole.webp"
          " && head -c 100 whole.webp > webp_cut.webp");
  struct Case { const char *name, *reason; };
  const Case cases[] = {
      {"huge.bmp", "BMP picture of 70000 x 70000 pixels, past the size limit"},
      {"rows_short.bmp", "a BMP file cut short"},
      {"bpp7.bmp", "a BMP file of a bit depth and compression that do not go together"},
      {"jpeg.bmp", "a BMP file holding a JPEG or PNG, which is not supported"},
      {"rle_short.bmp", "a BMP file cut short"},
      {"mask_runs.bmp", "a BMP file with a bit-field mask of broken runs"},
      {"topdown_rle.bmp", "a top-down BMP file of RLE data"},
      {"gif_huge.gif", "GIF picture of 65535 x 65535 pixels, past the size limit"},
      {"gif_no_table.gif", "a GIF picture without a colour table"},
      {"gif_no_image.gif", "a GIF file cut short"},
      {"gif_cut.gif", "a GIF file cut short"},
      {"gif_lzw.gif", "a GIF file giflib cannot read: Image is defective, decoding aborted"},
      {"webp_garbage.webp", "a WebP file libwebp cannot read"},
      {"webp_cut.webp", "a WebP file cut short"},
  };
  for (const Case &c : cases) {
    DecodeOutcome d = DecodeFile(dir / c.name);
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_EQ(d.reason, c.reason) << c.name;
    EXPECT_TRUE(d.picture.samples.empty() && d.picture.palette.empty()) << c.name;
  }
}

// A GIF image smaller than its screen, without a transparent index: the
// screen around it takes one more palette entry, transparent; the image's
// own pixels keep their indices.
TEST(GifDecoder, TheScreenAroundASmallerImageIsTransparent) {
  ScratchDir dir;
  MustRun("cd " + dir.path() + " && /usr/bin/python3 -c " + ShellQuote(R"(
import struct
table = bytes([255, 0, 0, 0, 0, 255])
image = b',' + struct.pack('<HHHHB', 1, 1, 2, 1, 0)
# the LZW codes of indices 1, 0 at code size 2: clear (4), 1, 0, end (5)
open('small.gif', 'wb').write(b'GIF87a' + struct.pack('<HHBBB', 3, 3, 0x80, 0, 0) + table + image +
                              b'\x02\x02\x0c\x0a\x00;')
)"));
  DecodeOutcome d = DecodeFile(dir / "small.gif");
  ASSERT_TRUE(d.ok) << d.reason;
  EXPECT_EQ(d.picture.facts.bitDepth, 2);  // two entries and the transparent one
  EXPECT_EQ(d.picture.palette, (std::vector<unsigned char>{255, 0, 0, 0, 0, 255, 0, 0, 0}));
  EXPECT_EQ(d.picture.paletteAlpha, (std::vector<unsigned char>{255, 255, 0}));
  // rows of 3 pixels at 2 bits: 2 2 2 / 2 1 0 / 2 2 2
  EXPECT_EQ(d.picture.samples, (std::vector<unsigned char>{0xA8, 0x90, 0xA8}));
}

}  // namespace
