// The TIFF reader and the page container: files of every kind the XPS
// readers draw, made by libtiff, read back by libtiff from the container
// with the same tags and the same raw strips; the refusals; MuPDF's
// resolution rule; and damaged files built byte by byte.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>

#include "files.h"
#include "jpeg_fixture.h"
#include "pictures/image_header.h"
#include "pictures/tiff_container.h"
#include "pictures/tiff_header.h"
#include "tiff_fixture.h"

namespace {

// The returned input only points into `bytes` and copies nothing, so the string must stay alive
// and unchanged for as long as the input is read. A temporary works only within the one full
// expression that makes it.
TiffInput InMemory(const std::string &bytes) {
  TiffInput in;
  in.data = reinterpret_cast<const unsigned char *>(bytes.data());
  in.size = bytes.size();
  return in;
}

// What one reading of a file gave. On a refusal `ok` is false and `reason` says why, yet `pages`
// may still hold those found before it: the test of the strips of a whole file counts them after a
// refusal.
struct Read {
  bool ok;
  std::vector<TiffPageFacts> pages;
  std::string reason;
};

// Besides collecting the result, this checks a rule for each refusal that passes through it: the
// reason is not empty and holds no line break. A test that expects a refusal therefore need only
// look for the words that matter to it.
Read ReadPages(const std::string &bytes) {
  Read r;
  r.ok = ReadTiffPages(InMemory(bytes), &r.pages, &r.reason);
  if (!r.ok) {
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(r.reason.find('\n'), std::string::npos) << r.reason;
  }
  return r;
}

// The container of each page, as the archive would hold it.
std::vector<std::string> Containers(const std::string &bytes, const Read &r) {
  std::vector<std::string> parts;
  // The place found by the first reading is what the page is read by here, so `r` must come from
  // these same bytes. The checks are EXPECTs because an ASSERT cannot return from a function with
  // a value; a page that fails still adds a part, and parts[i] keeps matching r.pages[i].
  for (const TiffPageFacts &f : r.pages) {
    TiffPage page;
    std::string reason;
    EXPECT_TRUE(ReadTiffPage(InMemory(bytes), f.place, &page, &reason)) << reason;
    PicturePart part;
    EXPECT_TRUE(BuildTiffContainer(page, &part, &reason)) << reason;
    parts.push_back(PartBytes(part, bytes));
  }
  return parts;
}

// The container says what the source says, with the resolution in inches
// and no orientation, around the very same strips.
void ExpectSamePage(const TiffReadBack &source, const TiffReadBack &made, const ImageHeader &h,
                    bool mapRestated = false) {
  EXPECT_EQ(made.width, source.width);
  EXPECT_EQ(made.height, source.height);
  EXPECT_EQ(made.samples, source.samples);
  EXPECT_EQ(made.bits, source.bits);
  EXPECT_EQ(made.compression, source.compression);
  EXPECT_EQ(made.photometric, source.photometric);
  EXPECT_EQ(made.fillOrder, source.fillOrder);
  EXPECT_EQ(made.predictor, source.predictor);
  // libtiff reports 4294967295 rows a strip where the tag is absent, meaning the whole image is
  // one strip, and a file may also state more rows than it has. The container states the height at
  // most: for an image 40 rows high, both 4294967295 and 64 become 40.
  EXPECT_EQ(made.rowsPerStrip, std::min(source.rowsPerStrip, source.height));
  // A restated map holds other numbers than the source's for the same colours, so the hashes would
  // differ by design. The caller that passes true compares the entries one by one itself.
  if (!mapRestated) {
    EXPECT_EQ(made.colourMapHash, source.colourMapHash);
  }
  EXPECT_EQ(made.jpegTablesLength, source.jpegTablesLength);
  EXPECT_EQ(made.extraCount, source.extraCount);
  EXPECT_EQ(made.extraKind, source.extraKind);
  // Stated outright and not compared with the source: a page of one sample marked as separate
  // planes holds the same bytes either way, and its container calls them contiguous.
  EXPECT_EQ(made.planar, 1);
  // Orientation is dropped from the container but not lost, as the page's ImageHeader still
  // carries it.
  EXPECT_FALSE(made.hasOrientation);
  EXPECT_EQ(made.unit, RESUNIT_INCH);
  EXPECT_EQ(made.xres, float(h.xdpi));
  EXPECT_EQ(made.yres, float(h.ydpi));
  // The loop below indexes both lists, so their lengths must agree first. In this helper an ASSERT
  // leaves only the helper; the calling test goes on with its next statement.
  ASSERT_EQ(made.rawStrips.size(), source.rawStrips.size());
  // Compared as a bool, so that a failure names the strip instead of printing its binary bytes.
  for (size_t i = 0; i < made.rawStrips.size(); i++)
    EXPECT_TRUE(made.rawStrips[i] == source.rawStrips[i]) << "strip " << i;
}

// One kind of file and what reading it must give. `bigEndian` and `bigTiff` say how the fixture
// writes it; `colour` and `unchanged` are the expected colour model and the expected
// `place.unchanged`.
struct Kind {
  const char *name;
  TiffSpec spec;
  ColourModel colour;
  bool bigEndian, bigTiff, unchanged;
};

// The arguments are the tags' own numbers: Spec(1, 1, 0, 4) is one sample of one bit, Photometric
// 0 (white is zero), Compression 4 (Group 4). What is not given here keeps the default of
// TiffSpec.
TiffSpec Spec(uint16_t samples, uint16_t bits, uint16_t photometric, uint16_t compression) {
  TiffSpec s;
  s.samples = samples;
  s.bits = bits;
  s.photometric = photometric;
  s.compression = compression;
  return s;
}

// Changes a copy and returns it, so a spec can be adjusted inside a table's initialiser. `change`
// is a plain function pointer: the lambdas given to it cannot capture anything.
TiffSpec With(TiffSpec s, void (*change)(TiffSpec &)) {
  change(s);
  return s;
}

// The last three values of a row are bigEndian, bigTiff and unchanged. The rows expected not to be
// unchanged are those with an orientation to drop, separate planes to state as contiguous, a
// BigTIFF layout, or a resolution without its unit. A new kind needs its `unchanged` decided in
// the same way, since the test checks it for each row.
std::vector<Kind> Kinds() {
  const ColourModel gray = ColourModel::kGray, rgb = ColourModel::kRgb;
  return {
      {"bilevel none", Spec(1, 1, 0, 1), gray, false, false, true},
      {"bilevel G3", Spec(1, 1, 0, 3), gray, false, false, true},
      {"bilevel G3 2-D", With(Spec(1, 1, 0, 3), [](TiffSpec &s) { s.g3options = 1; }), gray,
       false, false, true},
      {"bilevel G4", Spec(1, 1, 0, 4), gray, true, false, true},
      {"bilevel G4 fill order 2", With(Spec(1, 1, 0, 4), [](TiffSpec &s) { s.fillOrder = 2; }),
       gray, false, false, true},
      {"bilevel PackBits fill order 2",
       With(Spec(1, 1, 1, 32773), [](TiffSpec &s) { s.fillOrder = 2; }), gray, false, false, true},
      {"bilevel CCITT RLE", Spec(1, 1, 0, 2), gray, false, false, true},
      {"gray 4 none", Spec(1, 4, 1, 1), gray, false, false, true},
      {"gray 8 LZW in strips of 3 rows",
       With(Spec(1, 8, 1, 5), [](TiffSpec &s) { s.rowsPerStrip = 3; }), gray, false, false, true},
      {"gray 8 Deflate predictor 2",
       With(Spec(1, 8, 1, 8), [](TiffSpec &s) { s.predictor = 2; }), gray, true, false, true},
      {"gray 16 LZW big-endian", Spec(1, 16, 1, 5), gray, true, false, true},
      {"gray 16 none", Spec(1, 16, 1, 1), gray, false, false, true},
      {"palette 8", Spec(1, 8, 3, 1), ColourModel::kPalette, false, false, true},
      {"palette 4 PackBits", Spec(1, 4, 3, 32773), ColourModel::kPalette, true, false, true},
      {"RGB none", Spec(3, 8, 2, 1), rgb, false, false, true},
      {"RGB LZW predictor 2",
       With(Spec(3, 8, 2, 5), [](TiffSpec &s) { s.predictor = 2; }), rgb, true, false, true},
      {"RGB JPEG YCbCr", Spec(3, 8, 6, 7), rgb, false, false, true},
      {"RGB JPEG as RGB", Spec(3, 8, 2, 7), rgb, false, false, true},
      {"gray JPEG", Spec(1, 8, 1, 7), gray, false, false, true},
      {"CMYK", Spec(4, 8, 5, 1), ColourModel::kCmyk, false, false, true},
      {"RGB with alpha", With(Spec(4, 8, 2, 8), [](TiffSpec &s) { s.extraSamples = 2; }), rgb,
       false, false, true},
      {"gray with associated alpha",
       With(Spec(2, 8, 1, 1), [](TiffSpec &s) { s.extraSamples = 1; }), gray, false, false, true},
      {"orientation 6", With(Spec(3, 8, 2, 1), [](TiffSpec &s) { s.orientation = 6; }), rgb, false,
       false, false},
      {"gray 8 one plane of separate ones",
       With(Spec(1, 8, 1, 5), [](TiffSpec &s) { s.planar = 2; }), gray, false, false, false},
      {"BigTIFF G4", Spec(1, 1, 0, 4), gray, false, true, false},
      {"BigTIFF RGB JPEG big-endian", Spec(3, 8, 6, 7), rgb, true, true, false},
      {"resolution without a unit", With(Spec(1, 8, 1, 1), [](TiffSpec &s) { s.unit = -1; }),
       gray, false, false, false},
  };
}

// Each kind makes the full round: the fixture writes a file, the reader finds its page, the
// container is built from that page, and libtiff then reads both source and container so that the
// two can be compared tag by tag and strip by strip. ASSERTs stand where a later line indexes a
// result.
TEST(TiffPages, EveryKindBothReadersDrawBecomesAPageAroundTheSameStrips) {
  for (const Kind &k : Kinds()) {
    SCOPED_TRACE(k.name);
    std::string file = MakeTiff({k.spec}, k.bigEndian, k.bigTiff);
    Read r = ReadPages(file);
    ASSERT_TRUE(r.ok) << r.reason;
    ASSERT_EQ(r.pages.size(), 1u);
    const ImageHeader &h = r.pages[0].header;
    EXPECT_EQ(h.format, ImageFormat::kTiff);
    EXPECT_EQ(h.width, int32_t(k.spec.width));
    EXPECT_EQ(h.height, int32_t(k.spec.height));
    EXPECT_EQ(h.colour, k.colour);
    EXPECT_EQ(h.bitDepth, k.spec.bits);
    EXPECT_EQ(h.alpha, k.spec.extraSamples != 0);
    // An orientation of 0 in the spec stands for none, which the header must give as 1, the
    // upright default of TIFF.
    EXPECT_EQ(h.orientation, k.spec.orientation ? k.spec.orientation : 1);
    // This holds for the kind without a resolution unit too: its 300 is taken as dots an inch.
    EXPECT_EQ(h.xdpi, 300);
    EXPECT_EQ(r.pages[0].place.unchanged, k.unchanged);
    std::vector<TiffReadBack> source, made;
    ASSERT_TRUE(ReadBackTiff(file, &source));
    std::vector<std::string> parts = Containers(file, r);
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_TRUE(ReadBackTiff(parts[0], &made));
    ASSERT_EQ(made.size(), 1u);
    ExpectSamePage(source[0], made[0], h);
  }
}

// Five images make three pages: the two thumbnails, one marked by each of the two subfile tags,
// are passed over. The widths 40, 30 and 20 differ so that a page taken out of order, or a
// thumbnail (6 wide) taken for a page, shows at once.
TEST(TiffPages, EveryFullSizeImageIsAPageInFileOrder) {
  TiffSpec thumb = Spec(1, 8, 1, 1);
  thumb.reduced = true;
  thumb.width = 6;
  TiffSpec g4 = Spec(1, 1, 0, 4), rgb = Spec(3, 8, 2, 5), palette = Spec(1, 8, 3, 32773);
  g4.width = 40;
  rgb.width = 30;
  palette.width = 20;
  TiffSpec oldThumb = thumb;  // marked by the old SubfileType tag alone
  oldThumb.reduced = false;
  oldThumb.oldReduced = true;
  std::string file = MakeTiff({g4, thumb, rgb, oldThumb, palette});
  Read r = ReadPages(file);
  ASSERT_TRUE(r.ok) << r.reason;
  ASSERT_EQ(r.pages.size(), 3u);
  EXPECT_EQ(r.pages[0].header.width, 40);
  EXPECT_EQ(r.pages[1].header.width, 30);
  EXPECT_EQ(r.pages[2].header.width, 20);
  // The file holds several images and a page must be one image alone, so none of the three can be
  // the file as it stands.
  for (const TiffPageFacts &p : r.pages) EXPECT_FALSE(p.place.unchanged);
  std::vector<TiffReadBack> source, made;
  ASSERT_TRUE(ReadBackTiff(file, &source));
  ASSERT_EQ(source.size(), 5u);
  std::vector<std::string> parts = Containers(file, r);
  // `source` counts all five images as libtiff does, while `parts` counts pages. This maps the one
  // to the other: page 1 is image 2, because image 1 is a thumbnail.
  const size_t image[] = {0, 2, 4};
  for (size_t i = 0; i < parts.size(); i++) {
    ASSERT_TRUE(ReadBackTiff(parts[i], &made));
    ASSERT_EQ(made.size(), 1u) << "one image a container";
    ExpectSamePage(source[image[i]], made[0], r.pages[i].header);
  }
  // LoadBitmap and a lone header read take the first page.
  ScratchFile scratch(file, ".tif");
  FILE *f = std::fopen(scratch.path().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ImageHeader h;
  std::string reason;
  // An EXPECT and not an ASSERT, so that the file is closed below even when the header cannot be
  // read.
  EXPECT_TRUE(ReadImageHeader(f, &h, &reason)) << reason;
  std::fclose(f);
  EXPECT_EQ(h.format, ImageFormat::kTiff);
  EXPECT_EQ(h.width, 40);
}

TEST(TiffPages, ResolutionFollowsMupdfAndIsKeptAsItIsOnlyWhereLibgxpsReadsTheSame) {
  // `x`, `y` and `unit` go into the file, the rest is expected of it; a unit of -1 leaves the unit
  // out. Unit 3 is the centimetre and fractions are cut, not rounded: 100 gives 254, 118.11 gives
  // 299.9994 and so 299, 80 gives 203.2 and so 203. Unit 1, which is no absolute unit, gives 96
  // whatever the numbers.
  struct Case {
    float x, y;
    int unit;
    int32_t xdpi, ydpi;
    bool unchanged;
  } cases[] = {
      {300, 300, 2, 300, 300, true},   {200, 100, 2, 200, 100, true},
      {100, 100, 3, 254, 254, true},   {118.11f, 118.11f, 3, 299, 299, false},
      {300, 300, -1, 300, 300, false},  // MuPDF takes inches, libgxps 96
      {300, 300, 1, 96, 96, true},     {-1, -1, 2, 96, 96, true},
      {300, -1, 2, 96, 96, false},      // one axis 0: MuPDF's 96 both ways
      {72.5f, 72.5f, 2, 72, 72, false}, {0, 0, 2, 96, 96, false},
      {100, 200, 2, 100, 200, true},    {80, 160, 3, 203, 406, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " x " << c.y << " unit " << c.unit);
    TiffSpec s = Spec(1, 8, 1, 1);
    s.xres = c.x;
    s.yres = c.y;
    s.unit = c.unit;
    std::string file = MakeTiff({s});
    Read r = ReadPages(file);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.pages[0].header.xdpi, c.xdpi);
    EXPECT_EQ(r.pages[0].header.ydpi, c.ydpi);
    // `unchanged` is false where the file's own tags would be read differently by the two readers.
    // A fraction is enough for that: 72.5 is 72 here and the page is not kept as it is, while a
    // whole 300 is.
    EXPECT_EQ(r.pages[0].place.unchanged, c.unchanged);
    std::vector<TiffReadBack> made;  // a container states MuPDF's reading, each axis its own
    // A container is built here for the pages marked unchanged as well. The case of 300 with unit
    // 1 shows it: the source states 300 without an absolute unit, the container 96 dots an inch.
    ASSERT_TRUE(ReadBackTiff(Containers(file, r)[0], &made));
    EXPECT_EQ(made[0].xres, float(c.xdpi));
    EXPECT_EQ(made[0].yres, float(c.ydpi));
    EXPECT_EQ(made[0].unit, RESUNIT_INCH);
  }
}

// They are pages all the same, marked to be decoded (tiff_decode.h judges
// whether they can be); the reason says what a reader would do.
TEST(TiffPages, KindsAReaderDrawsWronglyAreMarkedForDecodingSayingWhy) {
  // `reason` need only occur somewhere in the page's `undrawn` text. One tiled case spells the
  // message out in full; the other tiled ones check its start.
  struct Case {
    const char *name;
    TiffSpec spec;
    const char *reason;
  } cases[] = {
      {"tiled CMYK", With(Spec(4, 8, 5, 1), [](TiffSpec &s) { s.tile = 16; }),
       "tiled, of a kind the XPS readers do not both draw as its stripped copy (`tiffcp -s` "
       "rewrites it in strips)"},
      {"tiled uncompressed in tiles of 16", With(Spec(1, 8, 1, 1), [](TiffSpec &s) { s.tile = 16; }),
       "tiled, of a kind"},
      {"tiled uncompressed in tiles of 48", With(Spec(3, 8, 2, 1), [](TiffSpec &s) { s.tile = 48; }),
       "tiled, of a kind"},
      {"tiled with a predictor", With(Spec(3, 8, 2, 5), [](TiffSpec &s) { s.tile = 16, s.predictor = 2; }),
       "tiled, of a kind"},
      {"tiled RGB with alpha", With(Spec(4, 8, 2, 5), [](TiffSpec &s) { s.tile = 16, s.extraSamples = 2; }),
       "tiled, of a kind"},
      {"separate planes", With(Spec(3, 8, 2, 1), [](TiffSpec &s) { s.planar = 2; }),
       "separate planes, which MuPDF does not draw (`tiffcp -p contig` interleaves them)"},
      {"LZMA", Spec(1, 8, 1, 34925), "LZMA"},
      {"ZSTD", Spec(1, 8, 1, 50000), "ZSTD"},
      {"WebP", Spec(3, 8, 2, 50001), "WebP"},
      {"16-bit RGB", Spec(3, 16, 2, 1), "16-bit RGB samples, 3 a pixel, which MuPDF draws wrongly"},
      {"16-bit CMYK", Spec(4, 16, 5, 1), "16-bit CMYK samples, 4 a pixel"},
      {"floating point", With(Spec(1, 32, 1, 1), [](TiffSpec &s) { s.sampleFormat = 3; }),
       "bits a sample"},
      {"signed", With(Spec(1, 8, 1, 1), [](TiffSpec &s) { s.sampleFormat = 2; }),
       "sample format 2"},
      {"Lab", Spec(3, 8, 8, 1), "L*a*b*"},
      {"16-bit predictor",
       With(Spec(1, 16, 1, 8), [](TiffSpec &s) { s.predictor = 2; }), "undoes wrongly"},
      {"alpha beside palette", With(Spec(2, 8, 3, 1), [](TiffSpec &s) { s.extraSamples = 2; }),
       "alpha beside 8-bit palette samples"},
      {"alpha beside 16-bit gray", With(Spec(2, 16, 1, 1), [](TiffSpec &s) { s.extraSamples = 2; }),
       "alpha beside 16-bit gray samples, which the XPS readers draw alike only beside 8-bit gray or RGB"},
      {"JPEG with alpha", With(Spec(4, 8, 2, 7), [](TiffSpec &s) { s.extraSamples = 2; }),
       "JPEG compression of RGB samples with alpha"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A Group 4 page goes first in the same file, to show that the mark belongs to a page and not
    // to the file: page 0 stays free of it while page 1 carries it.
    Read r = ReadPages(MakeTiff({Spec(1, 1, 0, 4), c.spec}));
    ASSERT_TRUE(r.ok) << r.reason;
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_FALSE(r.pages[0].place.decode);
    EXPECT_TRUE(r.pages[1].place.decode);
    EXPECT_NE(r.pages[1].undrawn.find(c.reason), std::string::npos) << r.pages[1].undrawn;
    // A page to be decoded still has its header filled in, so its size is known before anything is
    // decoded.
    EXPECT_EQ(r.pages[1].header.width, int32_t(c.spec.width));
  }
}

// MuPDF takes each colour map entry's first stored byte, libtiff its high
// byte (or the value where every entry is below 256): a map the two read
// otherwise is restated in the container as libtiff's value times 257.
TEST(TiffPages, ColourMapsMupdfReadsOtherwiseAreRestatedAsLibtiffReadsThem) {
  // `stored` turns an 8-bit colour into the 16-bit value put in the file. For colour 200, value x
  // 256 is 51200, bytes 00 C8 in little-endian order: MuPDF takes 0, libtiff 200, so the map is
  // restated. Big-endian it lies as C8 00 and both take 200. Value x 257 has two equal bytes, so
  // the byte order makes no difference.
  struct Case {
    const char *name;
    bool bigEndian;
    uint16_t (*stored)(uint16_t colour);
    bool restated;
  } cases[] = {
      {"value x 257", false, [](uint16_t v) { return uint16_t(v * 257); }, false},
      {"value x 257 big-endian", true, [](uint16_t v) { return uint16_t(v * 257); }, false},
      {"value x 256", false, [](uint16_t v) { return uint16_t(v * 256); }, true},
      {"value x 256 big-endian", true, [](uint16_t v) { return uint16_t(v * 256); }, false},
      {"8-bit values", false, [](uint16_t v) { return v; }, false},
      {"8-bit values big-endian", true, [](uint16_t v) { return v; }, true},
      {"16-bit colours", false, [](uint16_t v) { return uint16_t(v * 256 + (v ^ 0x5A)); }, true},
      {"16-bit colours big-endian", true, [](uint16_t v) { return uint16_t(v * 256 + (v ^ 0x5A)); },
       false},
      // One entry of 256 makes libtiff take every entry's high byte.
      {"8-bit values but one", false, [](uint16_t v) { return v == 200 ? uint16_t(256) : v; }, true},
  };
  // Both depths take the same path with maps of different length: 3 << 4 is 48 entries, 3 << 8 is
  // 768.
  for (uint16_t bits : {4, 8})
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << bits << "-bit");
      TiffSpec s = Spec(1, bits, 3, 1);
      // As 37 is odd, i * 37 % 256 passes through all 256 values before it repeats, so
      // neighbouring entries differ and a shifted map would show. The value 200, which one case
      // depends on, falls on entry 40 (1480 - 5 * 256) and so occurs even in the map of 48.
      for (uint16_t i = 0; i < 3u << bits; i++) s.colourMap.push_back(c.stored(uint16_t(i * 37 % 256)));
      std::string file = MakeTiff({s}, c.bigEndian);
      Read r = ReadPages(file);
      ASSERT_TRUE(r.ok) << r.reason;
      EXPECT_EQ(r.pages[0].place.unchanged, !c.restated);
      std::vector<TiffReadBack> source, made;
      ASSERT_TRUE(ReadBackTiff(file, &source));
      ASSERT_TRUE(ReadBackTiff(Containers(file, r)[0], &made));
      ASSERT_EQ(made[0].colourMap.size(), s.colourMap.size());
      // libtiff decides once for the whole map: only if the largest entry is below 256 are the
      // entries taken as 8-bit values. The expected values must therefore be worked out from the
      // maximum and not entry by entry.
      uint16_t largest = *std::max_element(s.colourMap.begin(), s.colourMap.end());
      for (size_t i = 0; i < s.colourMap.size(); i++) {
        uint16_t libtiff = largest < 256 ? s.colourMap[i] : s.colourMap[i] >> 8;
        // A restated entry is the 8-bit colour in both bytes: 51200 gives 200 and then 200 * 257 =
        // 51400. The largest, 255 * 257 = 65535, still fits 16 bits. A map that is not restated
        // must come through with its numbers untouched.
        EXPECT_EQ(made[0].colourMap[i], c.restated ? libtiff * 257 : s.colourMap[i]) << "entry " << i;
      }
      ExpectSamePage(source[0], made[0], r.pages[0].header, c.restated);
    }
}

// A page read again into the same object keeps nothing of the one before.
TEST(TiffPages, APageReadIntoAUsedPageKeepsNoRestatedMap) {
  // Two palette pages, the first with a map that has to be restated, the second with the fixture's
  // own map, which is copied. `colourMap` is filled only for the first kind, so an empty one is
  // what marks a map to be copied.
  TiffSpec restated = Spec(1, 8, 3, 1), copied = restated;
  for (uint16_t i = 0; i < 768; i++) restated.colourMap.push_back(uint16_t(i % 256 * 256));
  std::string file = MakeTiff({restated, copied});
  Read r = ReadPages(file);
  ASSERT_TRUE(r.ok) << r.reason;
  ASSERT_EQ(r.pages.size(), 2u);
  TiffPage page;
  std::string reason;
  ASSERT_TRUE(ReadTiffPage(InMemory(file), r.pages[0].place, &page, &reason)) << reason;
  EXPECT_FALSE(page.colourMap.empty());
  // The same `page` object is used again on purpose. If the first page's map stayed in it, the
  // second page would be given the first one's colours.
  ASSERT_TRUE(ReadTiffPage(InMemory(file), r.pages[1].place, &page, &reason)) << reason;
  EXPECT_TRUE(page.colourMap.empty());
}

// The limit is 8 bytes a row, counted after rounding up to whole bytes. At 4 bits, 14 pixels take
// 7 bytes and 15 take 8; at 2 bits, 28 take 7 and 29 take 8; at 1 bit, 56 take 7 and 57 take 8.
// `refused` means marked for decoding: the read itself succeeds.
TEST(TiffPages, PalettePagesOfRowsShorterThanEightBytesAreDecoded) {
  struct Case {
    uint16_t bits;
    uint32_t width;
    bool refused;
  } cases[] = {{8, 7, true},   {8, 8, false},  {4, 14, true}, {4, 15, false},
               {2, 28, true},  {2, 29, false}, {1, 56, true}, {1, 57, false},
               {8, 1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "-bit, " << c.width << " wide");
    TiffSpec s = Spec(1, c.bits, 3, 5);
    s.width = c.width;
    s.height = 40;
    Read r = ReadPages(MakeTiff({s}));
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.pages[0].place.decode, c.refused);
    if (c.refused) {
      EXPECT_NE(r.pages[0].undrawn.find("MuPDF draws blank"), std::string::npos);
    }
  }
}

// ---- files built byte by byte

struct Field {
  // Build writes a SHORT in two bytes and each value of another type in four. Tag and type are
  // written as given and not checked, so a field can be made wrong on purpose.
  uint16_t tag, type;
  std::vector<uint32_t> values;  // RATIONAL: numerator, denominator pairs
  bool far = false;              // values are {count, offset}: a value that lies where they say
};

// For values that already lie in the payload, such as a maker's name or JPEG tables, and for
// damaged files: count and offset go into the entry as given, even where the offset points past
// the end of the file.
Field Far(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset) {
  return Field{tag, type, {count, offset}, true};
}

const uint16_t kShortType = 3, kLongType = 4, kRationalType = 5;

// A classic little-endian file: `payload` at byte 8, then each IFD with its
// values after it; `next` of the last IFD (0 ends the chain) unless given.
struct Built {
  std::string bytes;
  std::vector<uint32_t> ifds;
};

// Appends the low `n` bytes of `v`, lowest first, so Put(&s, 258, 2) appends 02 01. Higher bits
// are dropped silently; the caller must choose an `n` that holds the value.
void Put(std::string *s, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; i++) s->push_back(char(v >> (8 * i) & 0xFF));
}

// Lays the file out in one pass: header, payload, then for each IFD its count, its 12-byte
// entries, the offset of the next IFD, and the values too long for their entry. The offsets are
// worked out before the bytes they point to are written, so the sums here must match the order of
// appending.
Built Build(const std::vector<std::vector<Field>> &ifds, const std::string &payload,
            uint32_t lastNext = 0) {
  Built b;
  b.bytes = std::string("II*\0", 4);
  // The first IFD starts after the payload, rounded up to an even offset as TIFF asks. 32 bytes of
  // payload put it at 40, 25 bytes at 34. The padding byte two lines below must agree with this
  // sum.
  Put(&b.bytes, 8 + payload.size() + payload.size() % 2, 4);
  b.bytes += payload;
  if (b.bytes.size() % 2) b.bytes.push_back('\0');
  for (size_t k = 0; k < ifds.size(); k++) {
    const std::vector<Field> &fields = ifds[k];
    uint32_t at = uint32_t(b.bytes.size());
    b.ifds.push_back(at);
    // Where this IFD's long values begin: after the count (2), the entries (12 each) and the next
    // offset (4). For the gray page's 11 fields at 40 that is 40 + 2 + 132 + 4 = 178.
    uint32_t values = at + 2 + 12 * uint32_t(fields.size()) + 4;
    std::string tail, table;
    Put(&table, fields.size(), 2);
    for (const Field &f : fields) {
      size_t size = f.type == kShortType ? 2 : 4;
      std::string v;
      for (uint32_t x : f.values) Put(&v, x, size);
      // A RATIONAL is two numbers in `values` but one in the count, so {300, 1} counts as 1.
      uint32_t count = uint32_t(f.type == kRationalType ? f.values.size() / 2 : f.values.size());
      Put(&table, f.tag, 2);
      Put(&table, f.type, 2);
      Put(&table, f.far ? f.values[0] : count, 4);
      if (f.far) {
        Put(&table, f.values[1], 4);
      } else if (v.size() <= 4) {
        // Values of four bytes or fewer sit in the entry itself, at its start, with zeros after
        // them. A reader would take them for an offset if they were put in the tail.
        table += v + std::string(4 - v.size(), '\0');
      } else {
        // The offset is taken before the value is appended, so it points to the value's first
        // byte. For the gray page the two strip offsets land at 178 and the two lengths at 186.
        Put(&table, values + tail.size(), 4);
        tail += v;
      }
    }
    // The next IFD follows this one's tail directly, which is where the loop's next round puts it:
    // 178 + 32 = 210 after a gray page. The tail has an even length, as values come in units of 2
    // or 4 bytes, so the next IFD stays on an even offset. Passing an earlier offset as `lastNext`
    // makes a chain that loops.
    uint32_t next = k + 1 < ifds.size() ? values + uint32_t(tail.size()) : lastNext;
    Put(&table, next, 4);
    b.bytes += table + tail;
  }
  return b;
}

// A 16 x 2 gray page in two strips of one row at bytes 8 and 24.
std::vector<Field> GrayPage(uint32_t offset2 = 24, uint32_t count2 = 16) {
  // The fields stand in rising order of tag, as TIFF asks, and Added relies on that. A row is 16
  // pixels of one byte, so each strip needs exactly 16 bytes. The parameters bend the second strip
  // alone, into an overlap, an empty strip or one past the end.
  return {{256, kShortType, {16}},        {257, kShortType, {2}},
          {258, kShortType, {8}},         {259, kShortType, {1}},
          {262, kShortType, {1}},         {273, kLongType, {8, offset2}},
          {278, kShortType, {1}},         {279, kLongType, {16, count2}},
          {282, kRationalType, {300, 1}}, {283, kRationalType, {300, 1}},
          {296, kShortType, {2}}};
}

// Works on its own copy and returns it. A tag that is not among the fields changes nothing and
// reports nothing: a new tag needs Added.
std::vector<Field> Replaced(std::vector<Field> fields, Field f) {
  for (Field &g : fields)
    if (g.tag == f.tag) g = f;
  return fields;
}

// The fields with `f` added in its place by tag.
std::vector<Field> Added(std::vector<Field> fields, Field f) {
  // Finds the first field whose tag is not below the new one's, which keeps the tags in rising
  // order. A tag already present would end up in the file twice.
  size_t i = 0;
  while (i < fields.size() && fields[i].tag < f.tag) i++;
  fields.insert(fields.begin() + long(i), f);
  return fields;
}

// The gray page as a palette of `bits`-bit indexes with this colour map.
std::vector<Field> PalettePage(uint16_t bits, Field map) {
  // Photometric becomes 3, a palette, and the map is given as a whole field, so that a test can
  // choose its type and length or point it past the end.
  return Added(Replaced(Replaced(GrayPage(), {262, kShortType, {3}}), {258, kShortType, {bits}}),
               map);
}

// For a map of RATIONALs `n` counts numerators and denominators alike: MapOf(12, 1) makes six of
// them, the right number for 1-bit indexes, so that such a map is refused for its type alone.
std::vector<uint32_t> MapOf(size_t n, uint32_t value) { return std::vector<uint32_t>(n, value); }

std::vector<Field> Twice(std::vector<Field> fields, uint16_t tag) {
  for (size_t i = 0; i < fields.size(); i++)
    if (fields[i].tag == tag) {
      fields.insert(fields.begin() + long(i), fields[i]);
      // Without this the loop would not end: the insertion moves the original one place on, where
      // the next round would find it and insert it again.
      break;
    }
  return fields;
}

// 32 bytes, the two strips of 16 that GrayPage points to at bytes 8 and 24.
const std::string kPixels(32, '\x55');
// Two strips as JPEG-in-TIFF strips start.
const std::string kJpegPixels = std::string("\xFF\xD8\xFF\xDB") + std::string(12, '\x55') +
                                std::string("\xFF\xD8\xFF\xDB") + std::string(12, '\x55');

// libtiff takes a colour map of LONG values that fit 16 bits; MuPDF wants
// SHORTs, which the container states.
TEST(TiffPages, ALongColourMapIsRestatedAsShortValues) {
  // The values are colours times 257, which as SHORTs would need no restating, so the type is the
  // one cause of it here. Entry 1 is 37 * 257 = 9509; its high byte is 37, and 37 * 257 gives 9509
  // again.
  std::vector<uint32_t> map;
  for (uint32_t i = 0; i < 768; i++) map.push_back((i * 37 % 256) * 257);
  Built b = Build({PalettePage(8, {320, kLongType, map})}, kPixels);
  Read r = ReadPages(b.bytes);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_FALSE(r.pages[0].place.unchanged);
  std::vector<TiffReadBack> made;
  ASSERT_TRUE(ReadBackTiff(Containers(b.bytes, r)[0], &made));
  ASSERT_EQ(made[0].colourMap.size(), 768u);
  for (size_t i = 0; i < 768; i++) EXPECT_EQ(made[0].colourMap[i], (map[i] >> 8) * 257) << i;
}

// The ground for the damaged files further down: the built file as such is taken, and libtiff
// finds its second strip where the fields say. A refusal there is then due to the damage and not
// to the way Build writes a file.
TEST(TiffPages, BuiltFileIsReadAsLibtiffReadsIt) {
  Built b = Build({GrayPage()}, kPixels);
  Read r = ReadPages(b.bytes);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_TRUE(r.pages[0].place.unchanged);
  std::vector<TiffReadBack> back;
  ASSERT_TRUE(ReadBackTiff(b.bytes, &back));
  ASSERT_EQ(back[0].rawStrips.size(), 2u);
  EXPECT_EQ(back[0].rawStrips[1], std::string(16, '\x55'));
}

// Camera raw files are TIFF-shaped; they are named, not taken as their preview.
TEST(TiffPages, CameraRawFilesAreToldApartAndRefusedByName) {
  std::vector<Field> page = GrayPage();
  // The maker's name after the pixels, where the fixture's strips do not reach.
  Field make = Far(271, 2, 6, 8 + uint32_t(kPixels.size()));
  // Both names are filled to six bytes, so that the one `make` field, count 6 at byte 40, fits
  // either payload. The lengths are passed to std::string because a literal would otherwise end at
  // its first NUL.
  const std::string nikon = kPixels + std::string("NIKON\0", 6), sony = kPixels + std::string("SONY\0\0", 6);
  // SubIFDs together with the maker's name is what marks NEF and ARW. The last case has Nikon's
  // name without this tag and must be taken as an ordinary TIFF file.
  Field subImages{330, kLongType, {8}};
  struct Case {
    const char *name;
    std::string bytes;
    const char *kind;  // null: an ordinary TIFF file
  } cases[] = {
      {"DNG", Build({Added(page, {50706, 1, {1, 4, 0, 0}})}, kPixels).bytes, "DNG"},
      {"NEF", Build({Added(Added(page, make), subImages)}, nikon).bytes, "NEF"},
      {"ARW", Build({Added(Added(page, make), subImages)}, sony).bytes, "ARW"},
      {"CR2", Build({page}, std::string("CR\2\0", 4) + kPixels).bytes, "CR2"},
      {"a Nikon scan", Build({Added(page, make)}, nikon).bytes, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Read r = ReadPages(c.bytes);
    if (!c.kind) {
      EXPECT_TRUE(r.ok) << r.reason;
      continue;
    }
    EXPECT_FALSE(r.ok);
    // The whole sentence is compared here, article included: "an ARW", but "a DNG", "a NEF" and "a
    // CR2".
    EXPECT_EQ(r.reason, std::string(c.kind[0] == 'A' ? "an " : "a ") + c.kind +
                            " camera raw file, which must be developed into a picture first");
  }
}

// What libtiff reads otherwise than MuPDF goes in a container that states it:
// an absent BitsPerSample is 1 for both, but libtiff then drops a palette
// page's colour map and opens no file; a tag of one value holding several
// MuPDF takes the first of, where libtiff ignores it or opens no file (a
// value a sample: one, or one for each), or a tag MuPDF does not read but
// libtiff opens no file for when its type is not its own; more
// than two uncompressed strips whose first two lengths differ libtiff takes
// for damage, and reckons lengths of its own.
TEST(TiffPages, TagsLibtiffReadsOtherwiseAreStatedInAContainer) {
  // A sound page to vary: 64 x 3 pixels of one bit, so three strips of 8 bytes at 8, 16 and 24.
  // The rows are just long enough not to be marked for decoding, and the map's entries have two
  // equal bytes, so nothing but the change made by a case can call for a container.
  const std::vector<Field> page = {
      {256, kShortType, {64}},        {257, kShortType, {3}},         {258, kShortType, {1}},
      {259, kShortType, {1}},         {262, kShortType, {3}},         {273, kLongType, {8, 16, 24}},
      {278, kShortType, {1}},         {279, kLongType, {8, 8, 8}},    {282, kRationalType, {300, 1}},
      {283, kRationalType, {300, 1}}, {296, kShortType, {2}},
      {320, kShortType, {0, 65535, 0, 65535, 0, 65535}}};
  auto without = [](std::vector<Field> fields, uint16_t tag) {
    for (size_t i = 0; i < fields.size(); i++)
      if (fields[i].tag == tag) fields.erase(fields.begin() + long(i));
    return fields;
  };
  std::vector<Field> twoFormats = Added(page, {339, kShortType, {1, 1}});
  const struct {
    const char *name;
    std::vector<Field> fields;
    bool unchanged;
  } cases[] = {
      {"as written", page, true},
      {"no BitsPerSample", without(page, 258), false},
      {"RowsPerStrip of three values", Replaced(page, {278, kShortType, {1, 1, 1}}), false},
      {"ResolutionUnit of two values", Replaced(page, {296, kShortType, {2, 2}}), false},
      {"Compression of two values", Replaced(page, {259, kShortType, {1, 1}}), false},
      {"BitsPerSample of two values for one sample", Replaced(page, {258, kShortType, {1, 1}}), false},
      {"SampleFormat of two values for one sample", twoFormats, false},
      {"MaxSampleValue as a SHORT", Added(page, {281, kShortType, {1}}), true},
      {"MaxSampleValue of an unknown type", Added(page, {281, 14, {1}}), false},
      {"TransferFunction of 3 values for 1 bit", Added(page, {301, kShortType, {0, 1, 2}}), false},
      {"first two strips of unlike lengths", Replaced(page, {279, kLongType, {8, 9, 8}}), false},
      {"the last strip longer", Replaced(page, {279, kLongType, {8, 8, 9}}), true},
  };
  // One byte more than the three strips need, so that the case whose last strip is 9 bytes long
  // still ends inside the payload: 24 + 9 = 8 + 25.
  const std::string pixels(25, '\x5A');
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Build({c.fields}, pixels).bytes;
    Read r = ReadPages(file);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.pages[0].place.unchanged, c.unchanged);
    if (c.unchanged) continue;
    std::vector<TiffReadBack> made;
    ASSERT_TRUE(ReadBackTiff(Containers(file, r)[0], &made));
    EXPECT_EQ(made[0].bits, 1);
    EXPECT_EQ(made[0].rowsPerStrip, 1u);
    // All strips must be 8 bytes long, even in the case where the second claims 9: the container
    // takes what the rows need and not what the tag claims.
    EXPECT_EQ(made[0].rawStrips, std::vector<std::string>(3, std::string(8, '\x5A')));
    EXPECT_EQ(made[0].colourMap, (std::vector<uint16_t>{0, 65535, 0, 65535, 0, 65535}));
  }
  // A value a sample is as libtiff reads it: RGB's three SampleFormats.
  TiffSpec rgb = Spec(3, 8, 2, 1);
  rgb.sampleFormat = 1;
  Read r = ReadPages(MakeTiff({rgb}));
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_TRUE(r.pages[0].place.unchanged);
  // ExtraSamples names each extra sample: libtiff opens no file where it
  // names more than the samples.
  for (const std::vector<uint32_t> &kinds : {std::vector<uint32_t>{2}, {2, 0, 0}}) {
    // Gray with one extra sample: 16 pixels of two bytes make strips of 32 bytes at 8 and 40. One
    // kind matches the one extra sample and the file is kept as it is; with three kinds the page
    // is still taken, but must go into a container.
    const std::vector<Field> alpha = {
        {256, kShortType, {16}}, {257, kShortType, {2}},  {258, kShortType, {8, 8}},
        {259, kShortType, {1}},  {262, kShortType, {1}},  {273, kLongType, {8, 40}},
        {277, kShortType, {2}},  {278, kShortType, {1}},  {279, kLongType, {32, 32}},
        {282, kRationalType, {300, 1}}, {283, kRationalType, {300, 1}}, {296, kShortType, {2}},
        {338, kShortType, kinds}};
    r = ReadPages(Build({alpha}, std::string(64, '\x5A')).bytes);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.pages[0].place.unchanged, kinds.size() == 1) << kinds.size() << " ExtraSamples";
  }
}

// An 8-bit gray page in square tiles at these offsets and lengths,
// uncompressed or of another compression.
std::vector<Field> TiledPage(uint32_t width, uint32_t height, std::vector<uint32_t> offsets,
                             std::vector<uint32_t> lengths, uint32_t compression = 1, uint32_t tile = 32) {
  // A tile is stored whole even where the image covers part of it: an uncompressed one of 32 x 32
  // takes 1024 bytes for a page of 16 x 16 too. There is no resolution and no strip tag here.
  return {{256, kLongType, {width}},  {257, kLongType, {height}}, {258, kShortType, {8}},
          {259, kShortType, {compression}}, {262, kShortType, {1}}, {322, kShortType, {tile}},
          {323, kShortType, {tile}},  {324, kLongType, offsets},  {325, kLongType, lengths}};
}

TEST(TiffPages, DamagedAndHostileFilesAreRefusedInOneLine) {
  // The undamaged page from which the cases below are made, mostly with a single thing wrong in
  // each.
  std::vector<Field> page = GrayPage();
  // Some of the numbers below: the IFD that loops names byte 40, its own place after 8 + 32 bytes;
  // strips at 8 and 16 of 16 bytes each overlap by 8; 24000 / 16 = 1500 tiles each way make
  // 2250000; a strip of 4 rows of 16 bytes needs 64, not 40; 2-bit indexes have 4 colours and so
  // 12 map values.
  struct Case {
    const char *name;
    std::string bytes;
    const char *reason;
  } cases[] = {
      {"empty header", std::string("II*\0", 4), "header"},
      {"first IFD past the end", std::string("II*\0\xFF\xFF\0\0", 8), "past the end"},
      {"IFD that comes back to itself", Build({page}, kPixels, 40).bytes, "loop"},
      {"strip past the end", Build({GrayPage(24, 4000)}, kPixels).bytes, "past the end"},
      {"strips that overlap", Build({GrayPage(16, 16)}, kPixels).bytes, "overlap"},
      {"empty strip", Build({GrayPage(24, 0)}, kPixels).bytes, "empty"},
      {"uncompressed strip short of its rows", Build({GrayPage(24, 8)}, kPixels).bytes, "need"},
      {"no width", Build({Replaced(page, {256, kShortType, {0}})}, kPixels).bytes, "size"},
      {"two million strips",
       Build({Replaced(Replaced(page, {257, kLongType, {2000000}}), {256, kShortType, {1}})},
             kPixels).bytes, "strips, more than"},
      {"more rows than strips",
       Build({Replaced(page, {257, kLongType, {900000}})}, kPixels).bytes, "not 900000"},
      {"more pixels than MuPDF takes",
       Build({Replaced(page, {257, kLongType, {2000000000}})}, kPixels).bytes, "MuPDF takes"},
      {"tag twice", Build({Twice(page, 259)}, kPixels).bytes, "more than once"},
      {"tile past the end", Build({TiledPage(16, 16, {8}, {4000})}, kPixels).bytes,
       "tile 1 lies past the end"},
      {"uncompressed tile short of its rows", Build({TiledPage(16, 16, {8}, {40})}, std::string(1100, 'x')).bytes,
       "tile 1 holds 40 bytes where its rows need 1024"},
      {"tiles that overlap", Build({TiledPage(64, 16, {8, 100}, {1024, 1024})}, std::string(2100, 'x')).bytes,
       "tiles overlap at byte 100"},
      {"two million tiles", Build({TiledPage(24000, 24000, {8}, {8}, 8, 16)}, kPixels).bytes,
       "2250000 tiles, more than"},
      {"old-style JPEG of raw strips", Build({Replaced(page, {259, kShortType, {6}})}, kPixels).bytes,
       "old-style JPEG"},
      {"uncompressed strip of 4 rows holding 2.5",
       Build({{{256, kShortType, {16}}, {257, kShortType, {4}}, {258, kShortType, {8}},
               {259, kShortType, {1}}, {262, kShortType, {1}}, {273, kLongType, {8}},
               {278, kShortType, {4}}, {279, kLongType, {40}}}}, kPixels + kPixels).bytes,
       "strip 1 holds 40 bytes where its rows need 64"},
      {"colour map longer than its indexes need",
       Build({PalettePage(2, {320, kShortType, MapOf(15, 257)})}, kPixels).bytes,
       "a colour map of 15 values where its 2-bit indexes need 12 (three for each of 4 colours)"},
      {"palette of 1792-bit indexes", Build({PalettePage(1792, {320, kShortType, MapOf(12, 257)})}, kPixels).bytes,
       "a palette page of 1792-bit indexes, more than a colour map holds"},
      {"colour map shorter than its indexes need",
       Build({PalettePage(2, {320, kShortType, MapOf(9, 257)})}, kPixels).bytes, "of 9 values"},
      {"colour map of RATIONALs",
       Build({PalettePage(1, {320, kRationalType, MapOf(12, 1)})}, kPixels).bytes,
       "a colour map of type 5, where TIFF stores SHORT values"},
      {"colour map of LONGs past a colour",
       Build({PalettePage(8, {320, kLongType, MapOf(768, 65536)})}, kPixels).bytes,
       "LONG values up to 65536"},
      {"colour map past the end", Build({PalettePage(8, Far(320, kShortType, 768, 4000))}, kPixels).bytes,
       "ColorMap tag's value lies past the end"},
      {"ICC profile past the end", Build({Added(page, Far(34675, 7, 100, 4000))}, kPixels).bytes,
       "tag 34675's value lies past the end"},
      {"ICC profile running past the end", Build({Added(page, Far(34675, 7, 1000, 40))}, kPixels).bytes,
       "tag 34675's value lies past the end"},
      {"JPEG tables past the end",
       Build({Added(Replaced(page, {259, kShortType, {7}}), Far(347, 7, 100, 4000))}, kJpegPixels).bytes,
       "tag 347's value lies past the end"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Read r = ReadPages(c.bytes);
    EXPECT_FALSE(r.ok);
    // A part of the message is enough, but it must be the part that names this damage. Otherwise a
    // file refused earlier, for another reason, would pass here.
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
  }
  // No reader decodes it: marked for decoding, which libtiff then judges.
  Read jpeg16 = ReadPages(
      Build({Replaced(Replaced(page, {259, kShortType, {7}}), {258, kShortType, {16}})}, kJpegPixels).bytes);
  // Unlike the files above this one is not refused: its structure is sound, so it becomes a page
  // that carries the decode mark and the reason for it.
  ASSERT_TRUE(jpeg16.ok) << jpeg16.reason;
  EXPECT_TRUE(jpeg16.pages[0].place.decode);
  EXPECT_NE(jpeg16.pages[0].undrawn.find("JPEG compression of 16-bit samples, which the XPS readers do not "
                                         "decode: they take 8-bit JPEG alone"),
            std::string::npos)
      << jpeg16.pages[0].undrawn;
}

TEST(TiffPages, ImageCountIsBoundedSoAMillionImagesCostNoMemory) {
  // A chain of tiny reduced-resolution images, which no page reading ever ends.
  std::string bytes("II*\0\x08\0\0\0", 8);
  // A few more images than the reader takes, so that the bound is passed before the chain comes to
  // its end.
  const size_t n = kMostTiffImages + 10;
  for (size_t i = 0; i < n; i++) {
    uint32_t at = uint32_t(bytes.size());
    // One IFD of 18 bytes: a count of one, a 12-byte entry (tag 254, LONG, one value, 1 for
    // reduced resolution) and the offset of the next.
    Put(&bytes, 1, 2);
    Put(&bytes, 254, 2);
    Put(&bytes, kLongType, 2);
    Put(&bytes, 1, 4);
    Put(&bytes, 1, 4);
    // Each IFD points to the one right behind it and the last to 0. The chain thus has no loop and
    // ends properly, which leaves the number of images as the ground for refusal.
    Put(&bytes, i + 1 < n ? at + 18 : 0, 4);
  }
  Read r = ReadPages(bytes);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.reason.find("images in one TIFF file"), std::string::npos) << r.reason;
}

// Old-style JPEG whose one strip is a whole JPEG stream both readers draw;
// its container leaves the old tags out, as neither reader needs them.
TEST(TiffPages, OldStyleJpegIsAPageWhereItsStripIsAWholeStream) {
  JpegSpec spec;
  std::string jpeg = MakeJpeg(spec);
  // Both ways of wrapping the stream must give the same page and the same single strip.
  for (bool interchange : {false, true}) {
    std::string file = WrapAsOldJpeg(jpeg, uint32_t(spec.width), uint32_t(spec.height), interchange);
    Read r = ReadPages(file);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_TRUE(r.pages[0].place.unchanged);
    EXPECT_EQ(r.pages[0].header.colour, ColourModel::kRgb);
    r.pages[0].place.unchanged = false;  // its container all the same
    std::vector<TiffReadBack> made;
    ASSERT_TRUE(ReadBackTiff(Containers(file, r)[0], &made));
    EXPECT_EQ(made[0].compression, 6);
    ASSERT_EQ(made[0].rawStrips.size(), 1u);
    EXPECT_TRUE(made[0].rawStrips[0] == jpeg);
  }
  // Without its first two bytes the data lacks the JPEG start marker FF D8, so the strip is no
  // longer a stream that can be decoded by itself.
  std::string cut = WrapAsOldJpeg(jpeg.substr(2), uint32_t(spec.width), uint32_t(spec.height), true);
  Read r = ReadPages(cut);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.reason.find("whole JPEG stream"), std::string::npos) << r.reason;
}

// The JPEG stream without the segments of one marker.
std::string WithoutSegments(const std::string &jpeg, unsigned char marker) {
  // Keeps the start marker, then goes from segment to segment up to the scan (DA) and copies the
  // rest as it is, since the coded data after a scan header has no lengths to step by. It expects
  // a well-formed stream, with each segment following directly on the one before.
  std::string out = jpeg.substr(0, 2);
  size_t at = 2;
  while (at + 4 <= jpeg.size() && (unsigned char)jpeg[at + 1] != 0xDA) {
    size_t length = size_t((unsigned char)jpeg[at + 2]) << 8 | (unsigned char)jpeg[at + 3];
    if ((unsigned char)jpeg[at + 1] != marker) out += jpeg.substr(at, 2 + length);
    // The length counts its own two bytes but not the marker's, hence the 2 added: a table segment
    // of length 67 takes 69 bytes in the stream.
    at += 2 + length;
  }
  return out + jpeg.substr(at);
}

// The JPEG stream with its components named R, G and B, in its frame and
// its scans: RGB-coded to libjpeg where no JFIF or Adobe segment says else.
std::string NamedRgb(std::string jpeg) {
  // `jpeg` is the function's own copy, so the caller's stream stays as it was. It must have three
  // components. The walk ends at the first scan header, as what follows is coded data and not
  // segments.
  for (size_t at = 2; at + 4 <= jpeg.size();) {
    unsigned marker = (unsigned char)jpeg[at + 1];
    size_t length = size_t((unsigned char)jpeg[at + 2]) << 8 | (unsigned char)jpeg[at + 3];
    for (size_t c = 0; c < 3; c++) {
      // In a frame header the first component's id comes after marker (2), length (2), precision
      // (1), height (2), width (2) and count (1), thus at 10, with 3 bytes a component. In a scan
      // header it comes after marker, length and count, at 5, with 2 bytes each. Both must be
      // renamed, because a scan refers to the frame's components by these ids.
      if (marker == 0xC0 || marker == 0xC2) jpeg[at + 10 + 3 * c] = "RGB"[c];
      if (marker == 0xDA) jpeg[at + 5 + 2 * c] = "RGB"[c];
    }
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return jpeg;
}

// libtiff takes old-style JPEG data as YCbCr whatever its Photometric says,
// MuPDF as the tag says: a page marked RGB is stated YCbCr in its container,
// one whose data is RGB-coded refused, as is one missing its tables.
TEST(TiffPages, OldStyleJpegIsStatedAsBothReadersDrawIt) {
  // Three streams that differ in what tells their colours: `spec` has a JFIF segment, `adobe` an
  // Adobe segment in its place, and `named` neither, which leaves the component ids to decide.
  JpegSpec spec, adobe;
  adobe.jfif = false;
  adobe.segments = {{0xEE, std::string("Adobe\0\x64\0\0\0\0\0", 12)}};  // transform 0: RGB
  JpegSpec named = adobe;
  named.segments.clear();
  std::string jpeg = MakeJpeg(spec);
  // `photometric` is what the TIFF tag claims, 6 for YCbCr and 2 for RGB. A wrong claim about
  // YCbCr data is put right in the container; RGB-coded data is refused under either claim. With a
  // JFIF segment the ids R, G and B do not count, as JFIF means YCbCr.
  struct Case {
    const char *name;
    std::string jpeg;
    uint16_t photometric;
    const char *reason;  // null: taken
    bool unchanged;
  } cases[] = {
      {"YCbCr", jpeg, 6, nullptr, true},
      {"YCbCr marked RGB", jpeg, 2, nullptr, false},
      {"YCbCr without JFIF marked RGB", MakeJpeg(named), 2, nullptr, false},
      {"Adobe's RGB", MakeJpeg(adobe), 6, "RGB-coded data, which libtiff draws as YCbCr", false},
      {"Adobe's RGB marked RGB", MakeJpeg(adobe), 2, "RGB-coded data", false},
      {"components named R, G, B", NamedRgb(MakeJpeg(named)), 2, "RGB-coded data", false},
      {"components named R, G, B with JFIF", NamedRgb(jpeg), 2, nullptr, false},
      {"no quantisation tables", WithoutSegments(jpeg, 0xDB), 6,
       "uses quantisation table 0 without defining it before its first scan", false},
      {"no scan", jpeg.substr(0, 200), 6, "breaks off before its first scan", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = WrapAsOldJpeg(c.jpeg, uint32_t(spec.width), uint32_t(spec.height), true,
                                     c.photometric);
    Read r = ReadPages(file);
    if (c.reason) {
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
      continue;
    }
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.pages[0].place.unchanged, c.unchanged);
    std::vector<TiffReadBack> made;
    ASSERT_TRUE(ReadBackTiff(Containers(file, r)[0], &made));
    // Checked for each stream that is taken, also those marked RGB in the source: the tag is what
    // changes, while the strip must stay the same to the byte.
    EXPECT_EQ(made[0].photometric, PHOTOMETRIC_YCBCR);
    ASSERT_EQ(made[0].rawStrips.size(), 1u);
    EXPECT_TRUE(made[0].rawStrips[0] == c.jpeg);
  }
}

// Strips of JPEG-in-TIFF pages start a JPEG stream, and JPEG tables are a
// stream of tables alone, or no reader draws the page.
TEST(TiffPages, JpegStripsAndTablesAreStreamsTheReadersDecode) {
  // A whole quantisation table segment: the length 0x43 is 67, that is 2 bytes for itself, 1 for
  // precision and table number and 64 values.
  const std::string dqt = std::string("\xFF\xDB\0\x43\0", 5) + std::string(64, '\x10');
  const std::string soi("\xFF\xD8"), eoi("\xFF\xD9");
  struct Case {
    const char *name;
    std::string pixels, tables;  // no tables: no JPEGTables tag
    const char *reason;          // null: taken
  } cases[] = {
      {"strips and no tables", kJpegPixels, "", nullptr},
      {"tables", kJpegPixels, soi + dqt + eoi, nullptr},
      {"tables with a comment and restarts",
       kJpegPixels, soi + std::string("\xFF\xFE\0\x04hi\xFF\xDD\0\x04\0\x10", 12) + dqt + eoi,
       nullptr},
      {"a comment alone", kJpegPixels, soi + std::string("\xFF\xFE\0\x02", 4) + eoi, nullptr},
      {"first strip not a stream", std::string(16, '\x55') + kJpegPixels.substr(16), "",
       "JPEG strip 1 that does not start with a JPEG start marker (FF D8)"},
      {"second strip starting with another marker",
       kJpegPixels.substr(0, 16) + std::string("\xFF\xE0", 2) + std::string(14, '\x55'), "",
       "JPEG strip 2 that does not start"},
      {"tables without their start", kJpegPixels, dqt + eoi, "not a stream of tables alone"},
      {"tables without their end", kJpegPixels, soi + dqt, "not a stream of tables alone"},
      {"tables with bytes after their end", kJpegPixels, soi + dqt + eoi + "\xFF\xFE",
       "not a stream of tables alone"},
      {"tables with a frame", kJpegPixels,
       soi + dqt + std::string("\xFF\xC0\0\x0B\x08\0\x02\0\x10\x01\x01\x11\0", 13) + eoi,
       "not a stream of tables alone"},
      {"tables with a scan", kJpegPixels, soi + dqt + "\xFF\xDA" + eoi, "not a stream of tables alone"},
      {"tables cut inside a segment", kJpegPixels, soi + dqt.substr(0, 30),
       "not a stream of tables alone"},
      {"tables of 70,000 bytes", kJpegPixels,
       soi + std::string(70000 - 4, '\0') + eoi, "JPEG tables (JPEGTables) of 70000 bytes, more than 65536"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Field> page = Replaced(GrayPage(), {259, kShortType, {7}});
    // The tables lie right behind the 32 bytes of pixels, at byte 40, which is where the payload
    // below puts them. An empty `tables` leaves the tag out, which is not the same as a tag with a
    // bad value.
    if (!c.tables.empty()) page = Added(page, Far(347, 7, uint32_t(c.tables.size()), 8 + 32));
    Read r = ReadPages(Build({page}, c.pixels + c.tables).bytes);
    if (!c.reason) {
      EXPECT_TRUE(r.ok) << r.reason;
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
  }
}

// Images that share one huge strip table each read it: what the pages of a
// file read and hold in all is bounded too.
TEST(TiffPages, StripsOfAllPagesOfAFileAreBounded) {
  // With as many strips as one page may have, no page is refused by itself, and what is passed is
  // the bound for the file.
  const uint32_t rows = uint32_t(kMostTiffStrips);  // one strip of one byte a row
  // The layout by offsets: header, one byte of pixel a row, the table of strip offsets, the table
  // of strip lengths, then the IFDs. The bytes below are appended in this same order and must stay
  // so.
  const uint32_t pixels = 8, offsets = pixels + rows, counts = offsets + 4 * rows;
  // One page more than the bound for the file has room for: the pages before it fit, the last one
  // goes over.
  const uint32_t first = counts + 4 * rows, images = uint32_t(kMostTiffStripsInFile / rows) + 1;
  std::string bytes("II*\0", 4);
  Put(&bytes, first, 4);
  bytes.append(rows, '\x55');
  for (uint32_t i = 0; i < rows; i++) Put(&bytes, pixels + i, 4);
  for (uint32_t i = 0; i < rows; i++) Put(&bytes, 1, 4);
  // All images name the same two tables, so an image adds 2 + 8 * 12 + 4 = 102 bytes to the file
  // however many strips it claims. A SHORT is written as four bytes below, which little-endian
  // order makes the same as two bytes and two zeros.
  const uint32_t fields[][4] = {{256, kShortType, 1, 1}, {257, kLongType, 1, rows},
                                {258, kShortType, 1, 8}, {259, kShortType, 1, 1},
                                {262, kShortType, 1, 1}, {273, kLongType, rows, offsets},
                                {278, kShortType, 1, 1}, {279, kLongType, rows, counts}};
  for (uint32_t k = 0; k < images; k++) {
    uint32_t at = uint32_t(bytes.size()), n = sizeof fields / sizeof fields[0];
    Put(&bytes, n, 2);
    for (const auto &f : fields) {
      Put(&bytes, f[0], 2);
      Put(&bytes, f[1], 2);
      Put(&bytes, f[2], 4);
      Put(&bytes, f[3], 4);
    }
    Put(&bytes, k + 1 < images ? at + 2 + 12 * n + 4 : 0, 4);
  }
  Read r = ReadPages(bytes);
  EXPECT_FALSE(r.ok);
  // The pages that fitted are still there after the refusal, which shows that the last image was
  // the one refused and not an earlier one.
  EXPECT_EQ(r.pages.size(), images - 1);
  EXPECT_NE(r.reason.find("strips in the pages of one file"), std::string::npos) << r.reason;
}

TEST(TiffContainer, OddValuesAndManyStripsLandWhereItsIfdSays) {
  // A palette of 2-bit indexes: a colour map of 12 SHORTs out of its entry,
  // an ICC-like odd value, strips that are not back to back.
  TiffSpec s = Spec(1, 2, 3, 1);
  s.width = 32;  // rows of 8 bytes, the narrowest MuPDF draws
  // One row a strip gives the page several strips, so that two can be exchanged below.
  s.rowsPerStrip = 1;
  std::string file = MakeTiff({s});
  Read r = ReadPages(file);
  ASSERT_TRUE(r.ok) << r.reason;
  TiffPage page;
  std::string reason;
  ASSERT_TRUE(ReadTiffPage(InMemory(file), r.pages[0].place, &page, &reason)) << reason;
  // A copied tag says where its value lies in the source file, and the container takes it from
  // there. Three bytes are an odd length and fit in the entry itself, unlike the colour map's 24
  // bytes, so the container has to place values both ways.
  TiffCopiedTag icc;
  icc.tag = 34675;
  icc.type = 7;
  icc.count = 3;
  icc.bytes = 3;
  icc.offset = 1;  // three bytes of the header, as good as any
  page.copied.push_back(icc);
  // After this the strips no longer lie in the order of the file. The container must follow the
  // list: its first strip is the source's second, its second the source's first, and the third
  // stays in place.
  std::swap(page.strips[0], page.strips[1]);  // the container follows the strip order
  PicturePart part;
  ASSERT_TRUE(BuildTiffContainer(page, &part, &reason)) << reason;
  std::vector<TiffReadBack> source, made;
  ASSERT_TRUE(ReadBackTiff(file, &source));
  ASSERT_TRUE(ReadBackTiff(PartBytes(part, file), &made));
  EXPECT_EQ(made[0].colourMapHash, source[0].colourMapHash);
  EXPECT_EQ(made[0].iccLength, 3u);
  ASSERT_EQ(made[0].rawStrips.size(), source[0].rawStrips.size());
  EXPECT_EQ(made[0].rawStrips[0], source[0].rawStrips[1]);
  EXPECT_EQ(made[0].rawStrips[1], source[0].rawStrips[0]);
  EXPECT_EQ(made[0].rawStrips[2], source[0].rawStrips[2]);
}

}  // namespace
