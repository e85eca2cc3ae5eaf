// LoadBitmap on JPEG, PNG and TIFF files made here: the record each kind of file
// becomes, comparisons of loaded files, and the files it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/bitmap_type.h"
#include "host/image_file.h"
#include "jpeg_fixture.h"
#include "lua_show.h"
#include "lua_state.h"
#include "png_fixture.h"
#include "files.h"
#include "tiff_fixture.h"

namespace {

// Nine Lua expressions evaluated in one go, so a whole record is checked as one string: sizes,
// resolution, then the four kind flags. They read the global `a`, so a test must load its file
// under that name before it shows this.
const char kSummary[] =
    "a:Width(), a:Height(), a:Stride(), a:Bpp(), a:Resolution(), "
    "a:IsRGB(), a:IsGray(), a:IsIndexed(), a:IsBW()";

// A Lua state with the bitmap functions registered. Load leaves its result in a Lua global and
// Show evaluates expressions over those globals, so the Load must come first.
class BitmapLoad : public testing::Test {
 protected:
  // `near` takes the largest difference of the three channels and allows 4: {73,128,180} against
  // 70, 130, 180 differs by 3 at most and passes. Lossy compression rules out an exact comparison.
  BitmapLoad() {
    RegisterBitmapType(L);
    L.Run("function near(c, r, g, b)\n"  // JPEG pixels come back a little off
          "  local d = math.max(math.abs(c[1] - r), math.abs(c[2] - g), math.abs(c[3] - b))\n"
          "  return d <= 4\n"
          "end");
  }

  // Runs `name, message = LoadBitmap(path)`; gives the message ("" for none).
  std::string Load(const char *name, const std::string &path) {
    // The path goes in with its length and through a global, not pasted into the script, so quotes
    // need no escaping and a zero byte inside it reaches LoadBitmap.
    lua_pushlstring(L, path.data(), path.size());
    lua_setfield(L, LUA_GLOBALSINDEX, "path");
    // Both globals are assigned on each load: a success clears the message of an earlier failure,
    // and a failure sets the name to nil, so no older bitmap is left under it.
    L.Run(std::string(name) + ", message = LoadBitmap(path)");
    return Show("message or ''");
  }

  // An expression that raises a Lua error gives the error's text here, which the call of
  // LoadBitmap without arguments relies on.
  std::string Show(const std::string &expression) { return ShowResults(L, expression); }

  LuaState L;
};

// `pixels` holds the samples packed as PNG packs them, each row starting on a new byte: three
// 4-bit samples take two bytes, the last four bits being spare.
PngSpec Png(int colourType, int bitDepth, int width, int height,
            std::vector<unsigned char> pixels) {
  PngSpec spec;
  spec.colourType = colourType;
  spec.bitDepth = bitDepth;
  spec.width = width;
  spec.height = height;
  spec.pixels = std::move(pixels);
  return spec;
}

PngSpec Rgb3x2() {
  PngSpec spec = Png(PNG_COLOR_TYPE_RGB, 8, 3, 2,
                     {10, 20, 30, 40, 50, 60, 70, 80, 90,
                      100, 110, 120, 130, 140, 150, 160, 170, 180});
  // 11811 x 0.0254 is 299.9994, so the 300 the tests expect also shows that the resolution is
  // rounded, not cut.
  spec.pixelsPerMetre = 11811;  // 300 dpi
  return spec;
}

// Works on its own copy, so the pixels stay those of the plain picture and the two files can be
// compared.
PngSpec Interlaced(PngSpec spec) {
  spec.interlaced = true;
  return spec;
}

// One row of palette indexes. `alpha` may be shorter than the palette: with {0} for two colours
// the first is transparent and the second stays opaque.
PngSpec Indexed(int bitDepth, int width, std::vector<unsigned char> pixels,
                std::vector<png_color> palette, std::vector<unsigned char> alpha) {
  PngSpec spec = Png(PNG_COLOR_TYPE_PALETTE, bitDepth, width, 1, std::move(pixels));
  spec.palette = std::move(palette);
  spec.alpha = std::move(alpha);
  return spec;
}

// Alpha is blended over white and samples are brought to 8 bits: black at alpha 128 gives 255 -
// 128 = 127, the 16-bit sample 0x1234 keeps its high byte 18, and the 4-bit sample 8 becomes 8 x
// 17 = 136.
TEST_F(BitmapLoad, EachKindOfPngBecomesItsRecord) {
  const struct {
    const char *what;
    PngSpec spec;
    // In `summary` the stride is the row rounded up to four bytes: 3 RGB pixels take 9 bytes and
    // give 12, 5 gray ones give 8, 10 one-bit ones take 2 and give 4. A file that states no
    // resolution gets 96.
    const char *summary, *probe, *colours;
  } cases[] = {
      {"RGB with pHYs", Rgb3x2(), "3, 2, 12, 24, 300, true, false, false, false",
       "a:GetColor(0, 0), a:GetColor(2, 1)", "{10,20,30}, {160,170,180}"},
      {"interlaced RGB", Interlaced(Rgb3x2()), "3, 2, 12, 24, 300, true, false, false, false",
       "a:GetColor(1, 0), a:GetColor(2, 1)", "{40,50,60}, {160,170,180}"},
      {"RGBA over white", Png(PNG_COLOR_TYPE_RGB_ALPHA, 8, 3, 1,
                              {255, 0, 0, 0, 0, 0, 0, 128, 0, 100, 200, 255}),
       "3, 1, 12, 24, 96, true, false, false, false",
       "a:GetColor(0, 0), a:GetColor(1, 0), a:GetColor(2, 0)",
       "{255,255,255}, {127,127,127}, {0,100,200}"},
      {"16-bit RGB", Png(PNG_COLOR_TYPE_RGB, 16, 1, 1, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF}),
       "1, 1, 4, 24, 96, true, false, false, false", "a:GetColor(0, 0)", "{18,171,255}"},
      {"gray", Png(PNG_COLOR_TYPE_GRAY, 8, 5, 2, {0, 50, 100, 150, 200, 250, 1, 2, 3, 4}),
       "5, 2, 8, 8, 96, false, true, false, false", "a:GetColor(4, 0), a:GetColor(0, 1)",
       "{200,200,200}, {250,250,250}"},
      {"4-bit gray", Png(PNG_COLOR_TYPE_GRAY, 4, 3, 1, {0x0F, 0x80}),
       "3, 1, 4, 8, 96, false, true, false, false",
       "a:GetColor(0, 0), a:GetColor(1, 0), a:GetColor(2, 0)",
       "{0,0,0}, {255,255,255}, {136,136,136}"},
      {"gray with alpha", Png(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, 1, {0, 0, 100, 255}),
       "2, 1, 4, 8, 96, false, true, false, false", "a:GetColor(0, 0), a:GetColor(1, 0)",
       "{255,255,255}, {100,100,100}"},
      {"4-bit palette", Indexed(4, 3, {0x01, 0x20}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {}),
       "3, 1, 4, 8, 96, false, false, true, false",
       "a:GetColor(0, 0), a:GetColor(1, 0), a:GetColor(2, 0)",
       "{255,0,0}, {0,255,0}, {0,0,255}"},
      {"palette with tRNS", Indexed(8, 2, {0, 1}, {{0, 0, 0}, {200, 100, 0}}, {0}),
       "2, 1, 4, 8, 96, false, false, true, false", "a:GetColor(0, 0), a:GetColor(1, 0)",
       "{255,255,255}, {200,100,0}"},
      {"1-bit gray", Png(PNG_COLOR_TYPE_GRAY, 1, 10, 2, {0x80, 0x40, 0xFF, 0xC0}),
       "10, 2, 4, 1, 96, false, false, false, true",
       "a:GetColor(0, 0), a:GetColor(1, 0), a:GetColor(9, 0), a:GetColor(8, 0), a:GetColor(9, 1)",
       "{255,255,255}, {0,0,0}, {255,255,255}, {0,0,0}, {255,255,255}"},
  };
  for (const auto &c : cases) {
    ScratchFile file(MakePng(c.spec), ".png");
    EXPECT_EQ(Load("a", file.path()), "") << c.what;
    EXPECT_EQ(Show(kSummary), c.summary) << c.what;
    EXPECT_EQ(Show(c.probe), c.colours) << c.what;
  }
  // Neither loading nor reading colours may add to the state's list of calls, the one where the
  // ToXPS tests find "ToXPS:OK".
  EXPECT_TRUE(L.Calls().empty());
}

TEST_F(BitmapLoad, JpegFilesBecomeRgbOrGrayWithTheirResolution) {
  JpegSpec rgb;
  // Unit 1 is dots per inch, so 200 comes back as it is.
  rgb.jfifUnit = 1, rgb.jfifX = 200, rgb.jfifY = 200;
  JpegSpec gray;
  // 41 gray pixels make a row of 41 bytes and a stride of 44, so this case has padding, while the
  // 40 RGB pixels of the others fill their 120 bytes exactly.
  gray.components = 1, gray.width = 41, gray.fill[0] = 90;
  // 100 dots per cm x 2.54 is the 254 expected in the summary.
  gray.jfifUnit = 2, gray.jfifX = 100, gray.jfifY = 100;  // dots per cm
  JpegSpec exif;
  exif.exif = ExifSpec{240, 1, 240, 1};
  JpegSpec bare;
  // With no JFIF header to give a density, the resolution falls back to 96.
  bare.jfif = false;
  const struct {
    const char *what;
    // A reference into the locals above, which therefore have to outlive the table.
    const JpegSpec &spec;
    const char *summary, *probe;
  } cases[] = {
      {"RGB", rgb, "40, 30, 120, 24, 200, true, false, false, false",
       "near(a:GetColor(20, 15), 70, 130, 180)"},
      {"gray", gray, "41, 30, 44, 8, 254, false, true, false, false",
       "near(a:GetColor(40, 29), 90, 90, 90)"},
      {"Exif", exif, "40, 30, 120, 24, 240, true, false, false, false",
       "near(a:GetColor(0, 0), 70, 130, 180)"},
      {"no JFIF", bare, "40, 30, 120, 24, 96, true, false, false, false",
       "near(a:GetColor(39, 29), 70, 130, 180)"},
  };
  for (const auto &c : cases) {
    ScratchFile file(MakeJpeg(c.spec));
    EXPECT_EQ(Load("a", file.path()), "") << c.what;
    EXPECT_EQ(Show(kSummary), c.summary) << c.what;
    EXPECT_EQ(Show(c.probe), "true") << c.what << ": " << Show("a:GetColor(0, 0)");
  }
}

TEST_F(BitmapLoad, AFileEqualsItsCopyAndNotAOnePixelChange) {
  PngSpec changed = Rgb3x2();
  // Row 1 starts at byte 9 and its pixel 2 at byte 15, so byte 16 is the green one; it goes from
  // 170 to 171, the smallest change a sample can have.
  changed.pixels[16] ^= 1;  // green of pixel (2, 1)
  JpegSpec gradient;
  gradient.content = JpegContent::kGradient;
  std::string png = MakePng(Rgb3x2()), jpeg = MakeJpeg(gradient);
  // The copies are separate files with the same bytes, so equality has to come from the contents
  // and not from the path.
  ScratchFile a(png, ".png"), copy(png, ".png"), interlaced(MakePng(Interlaced(Rgb3x2())), ".png"),
      other(MakePng(changed), ".png"), j(jpeg), jcopy(jpeg);
  // The messages are not checked here: a failed load leaves nil in its global, and the comparisons
  // below then do not give the expected text.
  Load("a", a.path());
  Load("copy", copy.path());
  Load("interlaced", interlaced.path());
  Load("other", other.path());
  Load("j", j.path());
  Load("jcopy", jcopy.path());
  EXPECT_EQ(Show("a:IsEqual(copy), a:IsEqual(interlaced), j:IsEqual(jcopy)"), "true, true, true");
  // The changed picture is compared in both directions, and a picture of another size has to give
  // false, not an error.
  EXPECT_EQ(Show("a:IsEqual(other), other:IsEqual(a), a:IsEqual(j)"), "false, false, false");
}

// Samples that differ from pixel to pixel, so that one put in the wrong place shows.
PngSpec Varied(int colourType, int bitDepth, int width, int height, bool interlaced) {
  PngSpec spec = Png(colourType, bitDepth, width, height, {});
  spec.interlaced = interlaced;
  // RowBytes depends on the fields set above, so the samples can be sized only now.
  spec.pixels.resize(spec.RowBytes() * size_t(height));
  // 73 is odd, so 256 bytes in a row all differ: 41, 114, 187, 4 and so on.
  for (size_t i = 0; i < spec.pixels.size(); i++) spec.pixels[i] = (unsigned char)(i * 73 + 41);
  // Sixteen colours cover the indexes of a 4-bit picture, whatever the samples are; a deeper
  // palette picture would need more entries.
  if (colourType == PNG_COLOR_TYPE_PALETTE)
    for (int i = 0; i < 16; i++) spec.palette.push_back({(png_byte)(i * 16), 7, (png_byte)i});
  return spec;
}

// Interlaced rows with alpha are placed pass by pass by the loader itself,
// the others by libpng; either way the record is the plain file's, padding
// and all. Sizes below 8 leave some of the seven passes empty.
TEST_F(BitmapLoad, InterlacedPngEqualsItsPlainCopy) {
  // A width of 2 leaves out the passes that begin at columns 4 and 2, a height of 2 those that
  // begin at rows 4 and 2, and 1 x 1 has pixels in the first pass alone.
  const struct {
    int colourType, bitDepth, width, height;
  } cases[] = {
      {PNG_COLOR_TYPE_RGB_ALPHA, 8, 13, 11}, {PNG_COLOR_TYPE_RGB_ALPHA, 16, 1, 1},
      {PNG_COLOR_TYPE_RGB_ALPHA, 8, 2, 9},   {PNG_COLOR_TYPE_RGB_ALPHA, 8, 9, 2},
      {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 5, 6},  {PNG_COLOR_TYPE_GRAY, 1, 10, 9},
      {PNG_COLOR_TYPE_GRAY, 8, 5, 3},        {PNG_COLOR_TYPE_PALETTE, 4, 3, 17},
      {PNG_COLOR_TYPE_RGB, 16, 7, 5},
  };
  for (const auto &c : cases) {
    ScratchFile plain(MakePng(Varied(c.colourType, c.bitDepth, c.width, c.height, false)), ".png");
    ScratchFile interlaced(MakePng(Varied(c.colourType, c.bitDepth, c.width, c.height, true)),
                           ".png");
    SCOPED_TRACE("colour type " + std::to_string(c.colourType) + ", " +
                 std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(Load("a", plain.path()), "");
    EXPECT_EQ(Load("b", interlaced.path()), "");
    // The size is checked too, since two records that were wrong in the same way would still be
    // equal.
    EXPECT_EQ(Show("a:IsEqual(b), b:Width(), b:Height()"),
              "true, " + std::to_string(c.width) + ", " + std::to_string(c.height));
  }
}

// Whether every bit of every row past the pixels is clear.
bool PaddingClear(const BitmapData &b) {
  uint64_t pixelBits = uint64_t(b.width) * BitsPerPixel(b.pixelType);
  // Bits count from the top of a byte, as pixels do. For 10 one-bit pixels and a stride of 4 the
  // loop covers bits 10 to 31; bit 10 is in byte 1, shifted down by 5.
  for (uint32_t y = 0; y < b.height; y++)
    for (uint64_t bit = pixelBits; bit < uint64_t(b.stride) * 8; bit++)
      if (b.pixels[size_t(y) * b.stride + bit / 8] >> (7 - bit % 8) & 1) return false;
  return true;
}

// The pixel block comes uncleared from the heap (the sanitizer build fills
// it, memcheck marks it undefined): each decoder clears the padding of every
// row it writes, and the spare bits of a 1-bit row, which libpng keeps from
// the block although the file set them here.
TEST(BitmapRecords, RowsEndInClearBitsInEveryKindOfFile) {
  JpegSpec gray, colour;
  // 41 pixels leave 3 spare bytes in a gray row and 1 in a colour row (123 of 124); a width of 40
  // would leave none.
  gray.components = 1, gray.width = colour.width = 41;
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"1-bit PNG", MakePng(Png(PNG_COLOR_TYPE_GRAY, 1, 10, 2, {0xFF, 0xFF, 0xFF, 0xFF}))},
      {"interlaced 1-bit PNG", MakePng(Interlaced(Png(PNG_COLOR_TYPE_GRAY, 1, 10, 2,
                                                      {0xFF, 0xFF, 0xFF, 0xFF})))},
      {"gray PNG", MakePng(Varied(PNG_COLOR_TYPE_GRAY, 8, 5, 3, false))},
      {"interlaced gray PNG", MakePng(Varied(PNG_COLOR_TYPE_GRAY, 8, 5, 3, true))},
      {"RGBA PNG", MakePng(Varied(PNG_COLOR_TYPE_RGB_ALPHA, 8, 3, 4, false))},
      {"interlaced RGBA PNG", MakePng(Varied(PNG_COLOR_TYPE_RGB_ALPHA, 8, 3, 4, true))},
      {"4-bit palette PNG", MakePng(Varied(PNG_COLOR_TYPE_PALETTE, 4, 3, 2, false))},
      {"gray JPEG", MakeJpeg(gray)},
      {"colour JPEG", MakeJpeg(colour)},
  };
  for (const auto &c : cases) {
    ScratchFile file(c.bytes, ".img");
    char message[kImageMessageSize] = "";
    // Read without Lua, so the test can look at the raw rows; the record is then the test's own to
    // release.
    BitmapData *record = ReadImageFile(file.path().c_str(), message, sizeof message);
    ASSERT_NE(record, nullptr) << c.what << ": " << message;
    // Makes sure the case has padding at all, as PaddingClear is true of a record without any. The
    // 1-bit pictures have 32 bits against 10.
    EXPECT_GT(record->stride * 8, record->width * BitsPerPixel(record->pixelType)) << c.what;
    EXPECT_TRUE(PaddingClear(*record)) << c.what;
    ReleaseBitmapData(record);
  }
}

TEST_F(BitmapLoad, RefusedFilesGiveNilAndOneLine) {
  PngSpec big = Png(PNG_COLOR_TYPE_RGB, 8, 64, 64, std::vector<unsigned char>(64 * 64 * 3));
  // Equal bytes would deflate to very little; varied ones give the pixel data a larger share of
  // the file that is cut in half below.
  for (size_t i = 0; i < big.pixels.size(); i++) big.pixels[i] = (unsigned char)(i * 7 % 251);
  // The cut of 12 bytes below takes off exactly the IEND chunk: length, type and checksum of 4
  // bytes each, with no data.
  std::string png = MakePng(big);
  JpegSpec gradient;
  gradient.content = JpegContent::kGradient;
  std::string jpeg = MakeJpeg(gradient);
  const struct {
    const char *what;
    std::string bytes;
    const char *reason;
  } cases[] = {
      {"text", "just some words\n", "not a picture of a kind this program reads (JPEG, PNG, TIFF, GIF"},
      {"empty", "", "an empty file, not a picture (JPEG, PNG, TIFF"},
      {"PDF", "%PDF-1.7\n", "a PDF document, not a picture"},
      {"PNG cut in its pixels", png.substr(0, png.size() / 2), ""},
      {"PNG without its end chunk", png.substr(0, png.size() - 12), ""},
      {"JPEG cut in its pixels", jpeg.substr(0, jpeg.size() / 2), ""},
      {"JPEG cut in its header", jpeg.substr(0, 40), ""},
  };
  for (const auto &c : cases) {
    ScratchFile file(c.bytes, ".img");
    std::string message = Load("a", file.path());
    EXPECT_EQ(Show("a"), "nil") << c.what;
    // rfind from position 0 matches at the start only, so the message has to begin with the path.
    EXPECT_EQ(message.rfind(file.path() + ": ", 0), 0u) << c.what << ": " << message;
    // The 2 stands for the colon and space after the path: a reason has to follow them.
    EXPECT_GT(message.size(), file.path().size() + 2) << c.what;
    // The reason is a fragment found anywhere in the message, so the list of picture kinds can
    // grow at its end without changing the cases.
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << c.what << ": " << message;
  }
  // The part before the zero byte names a good file, which must not be opened.
  ScratchFile good(png, ".png");
  // The length 5 is needed: built from the literal alone, the string would end at its zero byte
  // and add nothing to the good path. The message shows the path up to that byte.
  EXPECT_EQ(Load("a", good.path() + std::string("\0junk", 5)),
            good.path() + ": the file name holds a zero byte");
  EXPECT_EQ(Show("a"), "nil");
  std::string missing = testing::TempDir() + "toxps-no-such-file.png";
  EXPECT_EQ(Load("a", missing), missing + ": No such file or directory");
  // A missing argument is a mistake in the script and raises a Lua error, unlike a file that
  // cannot be read, which gives nil and a message.
  EXPECT_NE(Show("LoadBitmap()").find("string expected"), std::string::npos);
}

}  // namespace

namespace {

// `record` is null when the file was refused, with the reason in `message`; otherwise the caller
// must pass it to ReleaseBitmapData.
struct LoadedTiff {
  BitmapData *record;
  std::string message;
};

// The scratch file's object ends with this call, so what the tests look at afterwards is the
// record alone. The message is copied out of the local buffer.
LoadedTiff LoadTiff(const TiffSpec &spec) {
  ScratchFile file(MakeTiff({spec}), ".tif");
  char message[kImageMessageSize] = "";
  BitmapData *record = ReadImageFile(file.path().c_str(), message, sizeof message);
  return LoadedTiff{record, message};
}

// The arguments are the TIFF tags' own values: photometric 0 is white-is-zero, 1 black-is-zero, 2
// RGB, 3 palette; compression 1 is none, 5 LZW, 8 deflate. Zero for the last two is the default.
TiffSpec Kind(uint16_t samples, uint16_t bits, uint16_t photometric, uint16_t compression,
              uint16_t predictor = 0, uint16_t fillOrder = 0) {
  TiffSpec s;
  s.samples = samples;
  s.bits = bits;
  s.photometric = photometric;
  s.compression = compression;
  s.predictor = predictor;
  s.fillOrder = fillOrder;
  s.width = 21;  // rows that end inside a byte and a word
  s.xres = s.yres = 150;
  return s;
}

// The sizes are compared first, so memcmp runs only when both blocks have the same length. Padding
// counts as well; palette and resolution are not compared.
bool SameRecords(const BitmapData *a, const BitmapData *b) {
  return a->width == b->width && a->height == b->height && a->stride == b->stride &&
         a->pixelType == b->pixelType &&
         std::memcmp(a->pixels, b->pixels, size_t(a->stride) * a->height) == 0;
}

}  // namespace

// The first page of a TIFF file: its kind's pixel type, the page's
// resolution, the same record whatever the compression, and pixels as the
// file means them (white is a set bit, whatever the photometric).
TEST(BitmapLoadTiff, EachKindBecomesItsRecordWhateverItsCompression) {
  struct Group {
    uint32_t pixelType;
    // The first spec is the reference and the others must give its record byte for byte, so a
    // group can hold only files with the same samples. A group of one checks just the kind and the
    // size.
    std::vector<TiffSpec> sameRecord;
  } groups[] = {
      {kPixelBW, {Kind(1, 1, 0, 1), Kind(1, 1, 0, 3), Kind(1, 1, 0, 4), Kind(1, 1, 0, 4, 0, 2),
                  Kind(1, 1, 0, 32773)}},
      {kPixelGray, {Kind(1, 8, 1, 1), Kind(1, 8, 1, 5, 2), Kind(1, 8, 1, 8), Kind(1, 8, 1, 32773)}},
      {kPixelGray, {Kind(1, 16, 1, 1), Kind(1, 16, 1, 8)}},
      {kPixelIndexed, {Kind(1, 4, 3, 1), Kind(1, 4, 3, 32773)}},
      {kPixelRGB, {Kind(3, 8, 2, 1), Kind(3, 8, 2, 5, 2), Kind(3, 8, 2, 8)}},
      {kPixelRGB, {Kind(4, 8, 5, 1)}},
      {kPixelRGB, {Kind(3, 8, 6, 7)}},
  };
  for (const Group &g : groups) {
    LoadedTiff first = LoadTiff(g.sameRecord[0]);
    ASSERT_NE(first.record, nullptr) << first.message;
    EXPECT_EQ(first.record->pixelType, g.pixelType);
    EXPECT_EQ(first.record->width, 21u);
    EXPECT_EQ(first.record->resolution, 150u);
    for (size_t i = 1; i < g.sameRecord.size(); i++) {
      LoadedTiff other = LoadTiff(g.sameRecord[i]);
      ASSERT_NE(other.record, nullptr) << other.message;
      EXPECT_TRUE(SameRecords(first.record, other.record))
          << "kind " << i << " of pixel type " << g.pixelType;
      ReleaseBitmapData(other.record);
    }
    // Rows are a stride apart, not a width apart. Row 1 is probed because its values also depend
    // on y.
    const unsigned char *row1 = first.record->pixels + first.record->stride;
    if (g.pixelType == kPixelBW) {  // the pattern's 1 is black where white is zero
      EXPECT_EQ(first.record->pixels[0] >> 7, 1) << "(0, 0) is white";
      // Pixel 3 is bit 7 - 3 = 4 of the first byte.
      EXPECT_EQ(first.record->pixels[0] >> 4 & 1, 0) << "(3, 0) is black";
      // 21 pixels fill two bytes and the top five bits of the third, which leaves its low three.
      EXPECT_EQ(first.record->pixels[2] & 0x07, 0) << "bits past the row are clear";
    }
    // The fixture's sample at x = 2, y = 1 is 2 x 7 + 13 = 27. The 16-bit group is left out, its
    // samples being of another depth.
    if (g.pixelType == kPixelGray && g.sameRecord[0].bits == 8) { EXPECT_EQ(row1[2], 2 * 7 + 13); }
    if (g.pixelType == kPixelIndexed) {
      EXPECT_EQ(first.record->palette.count, 16u);
      // The 4-bit file keeps the low four bits of 27, which is 11, and the record gives each index
      // a byte of its own.
      EXPECT_EQ(row1[2], (2 * 7 + 13) & 15);
      EXPECT_EQ(first.record->palette.entries[5].bytes[1], 250);  // the fixture's map
    }
    ReleaseBitmapData(first.record);
  }
}

// A page the writer decodes (tiled here) loads; one it refuses is refused
// here too, for the same reason.
TEST(BitmapLoadTiff, PagesTheWriterDecodesLoadAndThoseItRefusesAreRefused) {
  TiffSpec tiled = Kind(3, 8, 2, 1);
  // A width of 21 needs two tiles across, the second one used for 5 of its 16 columns.
  tiled.tile = 16;
  LoadedTiff t = LoadTiff(tiled);
  ASSERT_NE(t.record, nullptr) << t.message;
  EXPECT_EQ(t.record->width, tiled.width);
  // Released before `t` is assigned again, which would lose the pointer.
  ReleaseBitmapData(t.record);
  TiffSpec twoAlphas = Kind(5, 8, 2, 1);  // extra samples its ExtraSamples tag does not name
  t = LoadTiff(twoAlphas);
  EXPECT_EQ(t.record, nullptr);
  EXPECT_NE(t.message.find("samples a pixel"), std::string::npos) << t.message;
}

// The first page is the one the writer takes, whichever tag marks the
// images before it reduced.
TEST(BitmapLoadTiff, TheFirstPageIsTheWritersWhicheverTagMarksAThumbnail) {
  for (bool oldTag : {false, true}) {
    SCOPED_TRACE(oldTag ? "SubfileType 2" : "NewSubfileType 1");
    // The two images differ in kind and, with the width set below, in size, so the record shows
    // which one was taken.
    TiffSpec thumb = Kind(1, 8, 1, 1), page = Kind(3, 8, 2, 5);
    thumb.width = 6;
    (oldTag ? thumb.oldReduced : thumb.reduced) = true;
    ScratchFile file(MakeTiff({thumb, page}), ".tif");
    char message[kImageMessageSize] = "";
    BitmapData *record = ReadImageFile(file.path().c_str(), message, sizeof message);
    ASSERT_NE(record, nullptr) << message;
    // The thumbnail comes first in the file; had it been taken, the width would be 6.
    EXPECT_EQ(record->width, 21u);
    EXPECT_EQ(record->pixelType, uint32_t(kPixelRGB));
    ReleaseBitmapData(record);
  }
}

// A palette's colours as libtiff (so libgxps, and the page) takes them: the
// values themselves where every entry is below 256, else their high bytes.
TEST(BitmapLoadTiff, PaletteColoursAreReadAsLibtiffReadsThem) {
  struct Case {
    const char *name;
    // Turns an 8-bit colour into the value put in the map. 37 is stored as 37 x 257 = 9509 in the
    // first case, and its high byte is 37 again.
    uint16_t (*stored)(uint16_t colour);
  } cases[] = {
      {"value x 257", [](uint16_t v) { return uint16_t(v * 257); }},
      {"8-bit values", [](uint16_t v) { return v; }},
      {"16-bit colours", [](uint16_t v) { return uint16_t(v * 256 + (v ^ 0x5A)); }},
      // One blue entry of 256 makes libtiff take every entry's high byte.
      {"8-bit values but one", [](uint16_t v) { return v == 39 * 37 % 256 ? uint16_t(256) : v; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TiffSpec s = Kind(1, 4, 3, 1);
    // 48 values are three channels of 16 colours, and they all differ because 37 is odd. Number 39
    // is 39 x 37 % 256 = 163, the one that the last case stores as 256.
    for (uint16_t i = 0; i < 48; i++) s.colourMap.push_back(c.stored(uint16_t(i * 37 % 256)));
    LoadedTiff t = LoadTiff(s);
    ASSERT_NE(t.record, nullptr) << t.message;
    ASSERT_EQ(t.record->palette.count, 16u);
    // One value decides for the whole map: with the single 256 the others, all below 256, are
    // expected as 0 and that one as 1.
    uint16_t largest = *std::max_element(s.colourMap.begin(), s.colourMap.end());
    for (uint16_t i = 0; i < 16; i++)
      for (int k = 0; k < 3; k++) {
        // The map holds 16 reds, then 16 greens, then 16 blues, so the blue of entry 7 is at 16 x
        // 2 + 7 = 39.
        uint16_t v = s.colourMap[size_t(16 * k + i)];
        EXPECT_EQ(t.record->palette.entries[i].bytes[k], largest < 256 ? v : v >> 8) << "entry " << i;
      }
    ReleaseBitmapData(t.record);
  }
}
