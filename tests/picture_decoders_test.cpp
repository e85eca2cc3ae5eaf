// The decoders of the pictures XPS cannot hold as they are: their samples
// against an independent decoder's, exactly, for files made here of every
// kind each format tells apart; and their refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoded_reference.h"
#include "files.h"
#include "pictures/decoded_picture.h"

namespace {

struct Kind {
  const char *name;     // the fixture's file name
  const char *command;  // makes it from src.png (16-bit RGBA noise) in the folder
  SampleLayout layout;
  int bitDepth;
  bool converted;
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
      // maxval 127 and 1023: no PNG depth has them
      {"raw7.ppm", "convert src.png -depth 7 raw7.ppm", SampleLayout::kRgb, 8, true},
      {"raw10.pgm", "convert src.png -colorspace gray -depth 10 raw10.pgm", SampleLayout::kGray, 16, true},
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
