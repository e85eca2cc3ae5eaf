// HEIC, AVIF, JPEG 2000 and JPEG XL through their decoders: the samples
// against each format's own command-line decoder (heif-convert,
// opj_decompress, djxl) for files made here by its encoder, the turns HEIF
// stores as properties, JPEG files rebuilt byte for byte from JPEG XL, and
// the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoded_reference.h"
#include "files.h"
#include "heif_fixture.h"
#include "pictures/decoded_picture.h"
#include "run_command.h"

namespace {

// Decodes `path` and expects the samples of the PNG `reference` (a format's
// own decoder's output), pixel for pixel after turning ours by their
// orientation.
std::vector<uint16_t> Oriented(const DecodedPicture &p, uint32_t *width, uint32_t *height) {
  std::vector<uint16_t> in = Rgba16(p);
  uint32_t w = p.facts.width, h = p.facts.height;
  int o = p.facts.orientation;
  bool swap = o >= 5;
  *width = swap ? h : w;
  *height = swap ? w : h;
  std::vector<uint16_t> out(in.size());
  for (uint32_t y = 0; y < *height; y++)
    for (uint32_t x = 0; x < *width; x++) {
      // Exif's meaning of each orientation: which stored pixel is shown at (x, y).
      uint32_t sx = x, sy = y;
      switch (o) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      for (int c = 0; c < 4; c++) out[(size_t(y) * *width + x) * 4 + c] = in[(size_t(sy) * w + sx) * 4 + c];
    }
  return out;
}

// heif-convert writes a sample of `shifted` bits (10, 12) only shifted up,
// white short of 65535: `shifted` has the reference's samples widened as
// v << (16 - bits) | v >> (2 * bits - 16) for the comparison.
void ExpectSamplesOf(const std::string &path, const std::string &reference, const std::string &what,
                     int shifted = 0) {
  DecodeOutcome d = DecodeFile(path);
  ASSERT_TRUE(d.ok) << what << ": " << d.reason;
  ReferencePixels ref = MagickPixels(reference);
  if (shifted)
    for (uint16_t &r : ref.rgba) {
      uint32_t v = r >> (16 - shifted);
      r = uint16_t(v << (16 - shifted) | v >> (2 * shifted - 16));
    }
  uint32_t w, h;
  std::vector<uint16_t> ours = Oriented(d.picture, &w, &h);
  ASSERT_EQ(w, ref.width) << what;
  ASSERT_EQ(h, ref.height) << what;
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < ours.size(); i++)
    if (ours[i] != ref.rgba[i] && differ++ == 0) first = i;
  EXPECT_EQ(differ, 0u) << what << ": samples differ from the reference decoder's, first at sample " << first
                        << ": " << ours[first] << " for " << ref.rgba[first];
}

// A file's first decode, expected to be refused with one line holding `words`.
void ExpectRefused(const std::string &path, const std::string &words, const DecodeLimits &limits = DecodeLimits()) {
  FILE *file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr) << path;
  unsigned char head[kSniffBytes];
  size_t n = std::fread(head, 1, sizeof head, file);
  std::fseek(file, 0, SEEK_END);
  uint64_t size = uint64_t(std::ftell(file));
  const PictureDecoder *decoder = FindDecoder(head, n);
  ASSERT_TRUE(decoder && decoder->decode) << path;
  DecodedFacts facts;
  DecodedPicture picture;
  std::string factsReason, reason;
  std::rewind(file);
  bool factsOk = decoder->readFacts(file, size, &facts, &factsReason);
  std::rewind(file);
  bool ok = decoder->decode(file, size, limits, &picture, &reason);
  std::fclose(file);
  EXPECT_FALSE(ok) << path;
  EXPECT_NE(reason.find(words), std::string::npos) << path << ": " << reason;
  EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  if (!factsOk) {
    EXPECT_FALSE(factsReason.empty());
  }
  EXPECT_TRUE(picture.samples.empty());
}

// 16-bit RGBA noise with a gradient of alpha, and a smooth picture, to make fixtures from.
void MakeSources(const ScratchDir &dir) {
  MustRun("cd " + dir.path() +
          " && convert -size 48x32 gradient:'#f00'-'#00f' \\( -size 48x32 gradient:white-'rgba(0,0,0,0.2)' \\)"
          " -compose CopyOpacity -composite -depth 16 PNG64:rgba16.png"
          " && convert rgba16.png -alpha off -depth 8 PNG24:rgb8.png && convert rgba16.png -depth 8 PNG32:rgba8.png"
          " && convert rgba16.png -alpha off PNG48:rgb16.png"
          " && convert rgb8.png -colorspace gray -define png:color-type=0 -depth 8 gray8.png"
          " && convert rgb16.png -colorspace gray -define png:color-type=0 -depth 16 gray16.png");
}

// --- HEIC and AVIF ---

// A 24 x 16 pattern of `bits` bits (a bright corner, so that every turn
// shows), encoded by libheif's own encoder with `orientation` as irot/imir.
void EncodeHeif(const std::string &path, bool avif, int bits, bool alpha, int orientation) {
  const int w = 24, h = 16;
  int channels = alpha ? 4 : 3, top = (1 << bits) - 1;
  std::vector<uint16_t> samples;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < channels; c++)
        samples.push_back(uint16_t(c == 3 ? top * (x + 4) / (w + 4)
                                          : (c == 0 ? top * x / w : c == 1 ? top * y / h : (x < 6 && y < 4) * top)));
  HeifSpec spec;
  spec.avif = avif, spec.bits = bits, spec.alpha = alpha, spec.orientation = orientation;
  spec.width = w, spec.height = h;
  spec.samples = samples;
  WriteHeif(path, spec);
}

TEST(HeifDecoder, SamplesAreHeifConvertsForEveryDepthAndAlpha) {
  struct Case {
    const char *name, *command;
    SourceKind kind;
    SampleLayout layout;
    int bitDepth;
    int shifted = 0;  // the bits heif-convert shifts up to 16
  };
  const Case cases[] = {
      {"rgb8.heic", "heif-enc -q 80 rgb8.png -o rgb8.heic", SourceKind::kHeic, SampleLayout::kRgb, 8},
      {"rgba8.heic", "heif-enc -q 80 rgba8.png -o rgba8.heic", SourceKind::kHeic, SampleLayout::kRgba, 8},
      {"rgb10.heic", "heif-enc -q 80 -b 10 rgb16.png -o rgb10.heic", SourceKind::kHeic, SampleLayout::kRgb, 16, 10},
      {"rgba10.heic", "heif-enc -q 80 -b 10 rgba16.png -o rgba10.heic", SourceKind::kHeic, SampleLayout::kRgba, 16, 10},
      {"rgb12.heic", "heif-enc -q 80 -b 12 rgb16.png -o rgb12.heic", SourceKind::kHeic, SampleLayout::kRgb, 16, 12},
      {"lossless.heic", "heif-enc -L -p chroma=444 --matrix_coefficients=0 rgb8.png -o lossless.heic",
       SourceKind::kHeic, SampleLayout::kRgb, 8},
      {"rgb8.avif", "heif-enc -q 80 rgb8.png -o rgb8.avif", SourceKind::kAvif, SampleLayout::kRgb, 8},
      {"rgba8.avif", "heif-enc -q 80 rgba8.png -o rgba8.avif", SourceKind::kAvif, SampleLayout::kRgba, 8},
      // An odd size is written as a grid of one tile, cropped: libheif assembles it.
      {"grid.heic", "convert rgb8.png -crop 41x23+0+0 +repage odd.png && heif-enc -q 80 odd.png -o grid.heic",
       SourceKind::kHeic, SampleLayout::kRgb, 8},
  };
  ScratchDir dir;
  MakeSources(dir);
  for (const Case &c : cases) {
    MustRun("cd " + dir.path() + " && " + c.command + " >/dev/null && heif-convert " + c.name + " " + c.name +
            ".png >/dev/null");
    DecodeOutcome d = DecodeFile(dir / c.name);
    ASSERT_TRUE(d.ok) << c.name << ": " << d.reason;
    EXPECT_EQ(d.picture.facts.kind, c.kind) << c.name;
    EXPECT_EQ(d.picture.facts.layout, c.layout) << c.name;
    EXPECT_EQ(d.picture.facts.bitDepth, c.bitDepth) << c.name;
    EXPECT_EQ(d.picture.facts.converted, c.shifted != 0) << c.name;  // 10 and 12 bits widened
    EXPECT_EQ(d.picture.facts.orientation, 1) << c.name;
    EXPECT_TRUE(d.picture.facts.lossy) << c.name;
    ExpectSamplesOf(dir / c.name, dir / (std::string(c.name) + ".png"), c.name, c.shifted);
  }
}

TEST(HeifDecoder, IrotAndImirBecomeTheOrientationAndPixelsStayUnturned) {
  ScratchDir dir;
  // With alpha, libheif turns the pixels (it cannot leave its alpha image
  // unturned): orientation 1 and the size as shown. 8 bits: libheif 1.15
  // turns no deeper picture, so heif-convert could not decode one.
  struct Case {
    bool alpha, avif;
    int orientation;
  };
  std::vector<Case> cases;
  for (int orientation = 1; orientation <= 8; orientation++) cases.push_back({false, false, orientation});
  for (int orientation : {2, 7}) cases.push_back({true, false, orientation});
  for (int orientation : {4, 6}) cases.push_back({false, true, orientation});
  cases.push_back({true, true, 5});
  for (const Case &c : cases) {
        bool alpha = c.alpha, avif = c.avif;
        int orientation = c.orientation;
        std::string name = std::to_string(orientation) + (alpha ? "a" : "") + (avif ? ".avif" : ".heic");
        EncodeHeif(dir / name, avif, 8, alpha, orientation);
        MustRun("cd " + dir.path() + " && heif-convert " + name + " " + name + ".png >/dev/null");
        DecodeOutcome d = DecodeFile(dir / name);
        ASSERT_TRUE(d.ok) << name << ": " << d.reason;
        EXPECT_EQ(d.picture.facts.orientation, alpha ? 1 : orientation) << name;
        EXPECT_EQ(d.picture.facts.width, alpha && orientation >= 5 ? 16u : 24u) << name;
        ExpectSamplesOf(dir / name, dir / (name + ".png"), name);
      }
}

TEST(HeifDecoder, IccProfileIsCarriedAndImagesCounted) {
  ScratchDir dir;
  MakeSources(dir);
  // An sRGB profile made by littlecms (through Pillow), in a JPEG heif-enc takes it from.
  MustRun("cd " + dir.path() + " && /usr/bin/python3 -c \"from PIL import ImageCms; open('s.icc', 'wb').write("
          "ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes())\" && convert rgb8.png -profile s.icc"
          " p.jpg && heif-enc -q 80 p.jpg -o p.heic >/dev/null && heif-enc -q 80 rgb8.png gray8.png rgb8.png"
          " -o three.heic >/dev/null");
  DecodeOutcome d = DecodeFile(dir / "p.heic");
  ASSERT_TRUE(d.ok) << d.reason;
  EXPECT_EQ(d.picture.icc, ReadFileBytes(dir / "s.icc"));
  d = DecodeFile(dir / "three.heic");
  ASSERT_TRUE(d.ok) << d.reason;
  EXPECT_EQ(d.picture.facts.frames, 3u);
  EXPECT_TRUE(d.picture.icc.empty());
}

// --- JPEG 2000 ---

TEST(Jpeg2000Decoder, SamplesAreOpjDecompresssForEveryKind) {
  struct Case {
    const char *name, *command;
    SampleLayout layout;
    int bitDepth;
    bool lossy;
  };
  const Case cases[] = {
      {"gray.jp2", "opj_compress -i gray8.png -o gray.jp2", SampleLayout::kGray, 8, false},
      {"gray16.j2k", "opj_compress -i gray16.png -o gray16.j2k", SampleLayout::kGray, 16, false},
      {"rgb.jp2", "opj_compress -i rgb8.png -o rgb.jp2", SampleLayout::kRgb, 8, false},
      {"rgb16.jp2", "opj_compress -i rgb16.png -o rgb16.jp2", SampleLayout::kRgb, 16, false},
      {"rgba.jp2", "opj_compress -i rgba8.png -o rgba.jp2", SampleLayout::kRgba, 8, false},
      {"rgba16.j2k", "opj_compress -i rgba16.png -o rgba16.j2k", SampleLayout::kRgba, 16, false},
      {"lossy.jp2", "opj_compress -I -r 20 -i rgb8.png -o lossy.jp2", SampleLayout::kRgb, 8, true},
      {"tiled.jp2", "opj_compress -t 16,16 -n 3 -i rgba8.png -o tiled.jp2", SampleLayout::kRgba, 8, false},
  };
  ScratchDir dir;
  MakeSources(dir);
  for (const Case &c : cases) {
    MustRun("cd " + dir.path() + " && " + c.command + " >/dev/null && opj_decompress -i " + c.name + " -o " +
            c.name + ".png >/dev/null");
    DecodeOutcome d = DecodeFile(dir / c.name);
    ASSERT_TRUE(d.ok) << c.name << ": " << d.reason;
    EXPECT_EQ(d.picture.facts.kind, SourceKind::kJpeg2000);
    EXPECT_EQ(d.picture.facts.layout, c.layout) << c.name;
    EXPECT_EQ(d.picture.facts.bitDepth, c.bitDepth) << c.name;
    EXPECT_EQ(d.picture.facts.lossy, c.lossy) << c.name;
    EXPECT_FALSE(d.picture.facts.converted) << c.name;
    EXPECT_EQ(d.picture.facts.xPerMetre, 0u) << c.name;
    ExpectSamplesOf(dir / c.name, dir / (std::string(c.name) + ".png"), c.name);
  }
}

TEST(Jpeg2000Decoder, TwelveBitsAreWidenedExactlyToSixteen) {
  ScratchDir dir;
  // Random 12-bit gray, big-endian, through opj_compress; opj_decompress
  // gives the values back as raw little-endian 16-bit words.
  MustRun("cd " + dir.path() + " && head -c 256 /dev/urandom > g.raw && opj_compress -n 2 -i g.raw -o g.j2k"
          " -F 16,8,1,12,u >/dev/null && opj_decompress -i g.j2k -o out.raw >/dev/null");
  std::string ref = ReadFileBytes(dir / "out.raw");
  ASSERT_EQ(ref.size(), 256u);
  DecodeOutcome d = DecodeFile(dir / "g.j2k");
  ASSERT_TRUE(d.ok) << d.reason;
  EXPECT_EQ(d.picture.facts.bitDepth, 16);
  EXPECT_TRUE(d.picture.facts.converted);
  ASSERT_EQ(d.picture.samples.size(), 256u);
  size_t differ = 0;
  for (size_t i = 0; i < 128; i++) {
    uint32_t v = uint8_t(ref[2 * i]) | uint32_t(uint8_t(ref[2 * i + 1])) << 8;
    uint32_t want = v << 4 | v >> 8;
    uint32_t got = uint32_t(d.picture.samples[2 * i]) << 8 | d.picture.samples[2 * i + 1];
    differ += got != want;
  }
  EXPECT_EQ(differ, 0u);
}

// A JP2 file's `res ` box, added after its header box: resd before resc.
std::string WithResolution(const std::string &jp2, bool capture, bool display) {
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // capture: 300 dpi both ways, 11811 / 1 pixels per metre; display: 75 dpi
  // down (2953 / 1), 150 across (5906 / 10 x 10^1).
  std::string resc = be32(18) + "resc" + std::string("\x2e\x23\x00\x01\x2e\x23\x00\x01\x00\x00", 10);
  std::string resd = be32(18) + "resd" + std::string("\x0b\x89\x00\x01\x17\x12\x00\x0a\x00\x01", 10);
  std::string body = (capture ? resc : "") + (display ? resd : "");
  std::string res = be32(uint32_t(8 + body.size())) + "res " + body;
  size_t at = jp2.find("jp2h") - 4;
  uint32_t size = uint32_t((unsigned char)jp2[at]) << 24 | uint32_t((unsigned char)jp2[at + 1]) << 16 |
                  uint32_t((unsigned char)jp2[at + 2]) << 8 | (unsigned char)jp2[at + 3];
  std::string out = jp2.substr(0, at) + be32(uint32_t(size + res.size())) + jp2.substr(at + 4, size - 4) + res +
                    jp2.substr(at + size);
  return out;
}

TEST(Jpeg2000Decoder, ResolutionIsTheDisplayOneElseTheCaptureOne) {
  ScratchDir dir;
  MakeSources(dir);
  MustRun("cd " + dir.path() + " && opj_compress -i gray8.png -o g.jp2 >/dev/null");
  std::string jp2 = ReadFileBytes(dir / "g.jp2");
  struct Case {
    bool capture, display;
    uint32_t x, y;
  } cases[] = {{true, false, 11811, 11811}, {true, true, 5906, 2953}, {false, true, 5906, 2953}};
  for (const Case &c : cases) {
    WriteFileBytes(dir / "r.jp2", WithResolution(jp2, c.capture, c.display));
    DecodeOutcome d = DecodeFile(dir / "r.jp2");
    ASSERT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(d.picture.facts.xPerMetre, c.x) << c.capture << c.display;
    EXPECT_EQ(d.picture.facts.yPerMetre, c.y) << c.capture << c.display;
  }
}

TEST(Jpeg2000Decoder, RefusesWhatPngCannotHoldAndCutCodestreams) {
  ScratchDir dir;
  MakeSources(dir);
  // Five components: opj_compress takes raw samples of any count.
  MustRun("cd " + dir.path() + " && head -c 1280 /dev/urandom > five.raw && opj_compress -i five.raw -o five.j2k"
          " -n 2 -F 16,16,5,8,u >/dev/null && opj_compress -i rgb8.png -o whole.j2k >/dev/null");
  ExpectRefused(dir / "five.j2k", "5 components, more than PNG holds");
  std::string whole = ReadFileBytes(dir / "whole.j2k");
  WriteFileBytes(dir / "cut.j2k", whole.substr(0, whole.size() * 2 / 3));
  ExpectRefused(dir / "cut.j2k", "JPEG 2000 codestream");
  DecodeLimits small;
  small.maxPixels = 48 * 32 - 1;
  ExpectRefused(dir / "whole.j2k", "JPEG 2000 picture of 48 x 32 pixels, past the size limit", small);
  // Tiles of one pixel: libopenjp2 would set up each of the 1536 as it reads
  // the header.
  MustRun("cd " + dir.path() + " && opj_compress -n 1 -t 1,1 -i rgb8.png -o pixels.j2k >/dev/null");
  DecodeLimits tight;
  tight.maxBytes = 1536 * 4 * 2560;
  ExpectRefused(dir / "pixels.j2k", "JPEG 2000 header of 1536 tiles, past the size limit", tight);
}

// --- JPEG XL ---

TEST(JpegXlDecoder, JpegsComeBackByteForByte) {
  ScratchDir dir;
  MakeSources(dir);
  MustRun("cd " + dir.path() +
          " && convert rgb8.png -quality 85 baseline.jpg && convert rgb8.png -interlace JPEG progressive.jpg"
          " && convert gray8.png gray.jpg"
          " && /usr/bin/python3 -c \"from PIL import Image; e = Image.Exif(); e[0x0112] = 6;"
          " Image.open('rgb8.png').save('exif6.jpg', exif=e.tobytes())\"");
  // No CMYK JPEG: cjxl 0.7 recompresses only JPEGs of 1 or 3 components.
  for (const char *name : {"baseline.jpg", "progressive.jpg", "gray.jpg", "exif6.jpg"}) {
    std::string jxl = dir / (std::string(name) + ".jxl");
    MustRun("cjxl " + dir / name + " " + jxl + " 2>/dev/null");
    FILE *file = std::fopen(jxl.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char head[kSniffBytes];
    size_t n = std::fread(head, 1, sizeof head, file);
    uint64_t size = ReadFileBytes(jxl).size();
    const PictureDecoder *decoder = FindDecoder(head, n);
    ASSERT_TRUE(decoder && decoder->rebuildJpeg) << name;
    DecodedFacts facts;
    std::string reason, jpeg;
    std::rewind(file);
    ASSERT_TRUE(decoder->readFacts(file, size, &facts, &reason)) << reason;
    EXPECT_TRUE(facts.rebuildsJpeg) << name;
    EXPECT_EQ(facts.width, 48u);
    std::rewind(file);
    EXPECT_TRUE(decoder->rebuildJpeg(file, size, DecodeLimits(), &jpeg, &reason)) << reason;
    std::fclose(file);
    EXPECT_TRUE(jpeg == ReadFileBytes(dir / name)) << name << ": rebuilt JPEG differs from the original";
  }
}

TEST(JpegXlDecoder, LosslessIsItsSourceAndLossyIsDjxlsDecode) {
  struct Case {
    const char *name, *source, *options;
    SampleLayout layout;
    int bitDepth;
    bool lossy;
  };
  const Case cases[] = {
      {"rgb.jxl", "rgb8.png", "-d 0", SampleLayout::kRgb, 8, false},
      {"rgb16.jxl", "rgb16.png", "-d 0", SampleLayout::kRgb, 16, false},
      {"rgba.jxl", "rgba8.png", "-d 0", SampleLayout::kRgba, 8, false},
      {"gray.jxl", "gray8.png", "-d 0", SampleLayout::kGray, 8, false},
      {"lossy.jxl", "rgb8.png", "-d 2", SampleLayout::kRgb, 8, true},
      {"lossya.jxl", "rgba8.png", "-d 2", SampleLayout::kRgba, 8, true},
  };
  ScratchDir dir;
  MakeSources(dir);
  for (const Case &c : cases) {
    MustRun("cd " + dir.path() + " && cjxl " + c.options + " " + c.source + " " + c.name + " 2>/dev/null");
    DecodeOutcome d = DecodeFile(dir / c.name);
    ASSERT_TRUE(d.ok) << c.name << ": " << d.reason;
    EXPECT_FALSE(d.picture.facts.rebuildsJpeg);
    EXPECT_EQ(d.picture.facts.layout, c.layout) << c.name;
    EXPECT_EQ(d.picture.facts.bitDepth, c.bitDepth) << c.name;
    EXPECT_EQ(d.picture.facts.lossy, c.lossy) << c.name;
    if (c.lossy) {
      MustRun("cd " + dir.path() + " && djxl " + c.name + " " + c.name + ".png 2>/dev/null");
      ExpectSamplesOf(dir / c.name, dir / (std::string(c.name) + ".png"), c.name);
    } else {
      ExpectSamplesOf(dir / c.name, dir / c.source, c.name);  // the source's own samples
    }
  }
}

TEST(JpegXlDecoder, AnAnimationIsItsFirstFrameWithTheFramesCounted) {
  // Three frames of noise, 130 KB: the headers of the later frames lie past
  // the first 64 KB the facts read.
  ScratchDir dir;
  MustRun("cd " + dir.path() + " && convert -delay 10 -size 200x200 xc: +noise Random \\( -size 200x200 xc:"
          " +noise Random \\) \\( -size 200x200 xc: +noise Random \\) -colors 256 anim.gif"
          " && cjxl -d 0 anim.gif anim.jxl 2>/dev/null");
  ASSERT_GT(ReadFileBytes(dir / "anim.jxl").size(), 65536u);
  DecodeOutcome d = DecodeFile(dir / "anim.jxl");
  ASSERT_TRUE(d.ok) << d.reason;
  EXPECT_EQ(d.picture.facts.frames, 3u);
  ExpectSamplesOf(dir / "anim.jxl", dir / "anim.gif", "anim.jxl");  // MagickPixels reads frame 0
}

TEST(CodedPictures, CutAndHostileFilesAreRefusedInOneLine) {
  ScratchDir dir;
  MakeSources(dir);
  MustRun("cd " + dir.path() + " && heif-enc -q 80 rgb8.png -o a.heic >/dev/null && cjxl -d 0 rgb8.png a.jxl"
          " 2>/dev/null && convert rgb8.png a.jpg && cjxl a.jpg j.jxl 2>/dev/null");
  for (const char *name : {"a.heic", "a.jxl", "j.jxl"}) {
    std::string whole = ReadFileBytes(dir / name);
    WriteFileBytes(dir / "cut", whole.substr(0, whole.size() * 3 / 4));
    ExpectRefused(dir / "cut", std::string(name).find("heic") != std::string::npos ? "HEIC" : "JPEG XL");
  }
  DecodeLimits small;
  small.maxPixels = 48 * 32 - 1;
  ExpectRefused(dir / "a.heic", "HEIC picture of 48 x 32 pixels, past the size limit", small);
  ExpectRefused(dir / "a.jxl", "JPEG XL picture of 48 x 32 pixels, past the size limit", small);
  // A grid whose record claims 65535 x 65535 pixels (its ispe says 41 x 23):
  // refused before libheif allocates the canvas.
  MustRun("cd " + dir.path() + " && convert rgb8.png -crop 41x23+0+0 +repage odd.png && heif-enc -q 80 odd.png"
          " -o grid.heic >/dev/null");
  std::string grid = ReadFileBytes(dir / "grid.heic");
  size_t record = grid.find("idat") + 4;
  ASSERT_LT(record + 8, grid.size());
  grid.replace(record + 4, 4, "\xff\xff\xff\xff");
  WriteFileBytes(dir / "bomb.heic", grid);
  ExpectRefused(dir / "bomb.heic", "HEIC picture of 65535 x 65535 pixels, past the size limit");
  // Frames of 256 x 256 whose ispe says 16 x 16: the HEVC SPS and the AV1
  // sequence header are what the decoders allocate by.
  MustRun("cd " + dir.path() + " && convert -size 256x256 xc:gray flat.png && heif-enc -q 10 flat.png -o flat.heic"
          " >/dev/null && heif-enc -q 10 flat.png -o flat.avif >/dev/null");
  DecodeLimits frame;
  frame.maxPixels = 256 * 256 - 1;
  for (const char *name : {"flat.heic", "flat.avif"}) {
    std::string small = ReadFileBytes(dir / name);
    size_t ispe = small.find("ispe");
    ASSERT_NE(ispe, std::string::npos);
    small.replace(ispe + 8, 8, std::string("\0\0\0\x10\0\0\0\x10", 8));
    WriteFileBytes(dir / "small", small);
    ExpectRefused(dir / "small", "picture of 256 x 256 pixels, past the size limit", frame);
  }
  // A HEIF whose only image is of a kind libheif has no decoder for.
  std::string heic = ReadFileBytes(dir / "a.heic");
  for (size_t at = heic.find("hvc1"); at != std::string::npos; at = heic.find("hvc1", at + 4)) heic.replace(at, 4, "xxx1");
  WriteFileBytes(dir / "unknown.heic", heic);
  // heif-enc writes it as a grid of one tile, which libheif cannot decode.
  ExpectRefused(dir / "unknown.heic", "HEIC file holding no image libheif can decode");
  // The tile itself the primary image (pitm naming item 1, not the grid).
  std::string plain = heic;
  size_t pitm = plain.find("pitm");
  ASSERT_NE(pitm, std::string::npos);
  plain.replace(pitm + 8, 2, std::string("\0\1", 2));
  WriteFileBytes(dir / "plain.heic", plain);
  ExpectRefused(dir / "plain.heic", "HEIC file whose primary image is of type 'xxx1', not HEVC or AV1");
}

}  // namespace
