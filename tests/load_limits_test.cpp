// LoadBitmap and pictures larger than it takes: the size check itself, files
// whose header alone claims gigabytes, files cut short after a few rows, and
// what each costs in memory, measured in a child process.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "host/bitmap_type.h"
#include "host/image_file.h"
#include "jpeg_fixture.h"
#include "lua_show.h"
#include "png_fixture.h"

namespace {

// ---- files that claim more than they hold

void AppendBytes(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<char *>(data), length);
}

void KeepBytes(png_structp) {}  // libpng's own would fflush the string

// No object with a destructor lives in this frame: libpng's errors leave by
// longjmp.
bool WritePng(const PngSpec &s, uint32_t rows, png_bytep row, std::string *out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  if (info == NULL || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_write_fn(png, out, AppendBytes, KeepBytes);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.bitDepth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < rows; y++) png_write_row(png, row);
  if (rows == uint32_t(s.height))
    png_write_end(png, info);
  else
    png_write_flush(png);  // what the rows compressed to, and nothing after
  png_destroy_write_struct(&png, &info);
  return true;
}

PngSpec Head(int width, int height, int colourType, int bitDepth = 8, bool interlaced = false) {
  PngSpec spec;
  spec.width = width, spec.height = height;
  spec.colourType = colourType, spec.bitDepth = bitDepth;
  spec.interlaced = interlaced;
  return spec;
}

// A PNG file of `rows` rows of 0x5A bytes, whole when that is all of them
// (its pixels are not used), else cut short just after them. With no
// rows at all it is the header and an empty IDAT and IEND, 57 bytes for a
// bare header: enough for libpng to give the size and go on to the pixels.
std::string PngFile(const PngSpec &spec, uint32_t rows = 0) {
  static const char kEmptyIdatAndEnd[] =
      "\0\0\0\0IDAT\x35\xAF\x06\x1E"
      "\0\0\0\0IEND\xAE\x42\x60\x82";
  std::vector<unsigned char> row(rows > 0 ? spec.RowBytes() : 0, 0x5A);
  std::string bytes;
  if (!WritePng(spec, rows, row.data(), &bytes)) ADD_FAILURE() << "libpng refused the header";
  if (rows == 0) bytes.append(kEmptyIdatAndEnd, sizeof kEmptyIdatAndEnd - 1);
  return bytes;
}

uint16_t Big16(const std::string &s, size_t at) {
  return uint16_t((unsigned char)s[at] << 8 | (unsigned char)s[at + 1]);
}

// A small JPEG file made to claim width x height: its frame header changed,
// and when `headerOnly` nothing kept after the scan header.
std::string ResizedJpeg(const std::string &jpeg, uint16_t width, uint16_t height,
                        bool headerOnly) {
  std::string bytes = jpeg;
  for (size_t at = 2; at + 4 <= bytes.size(); at += 2 + Big16(bytes, at + 2)) {
    unsigned char marker = (unsigned char)bytes[at + 1];
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                 marker != 0xCC;  // not DHT, JPG or DAC
    if (frame) {
      bytes[at + 5] = char(height >> 8), bytes[at + 6] = char(height);
      bytes[at + 7] = char(width >> 8), bytes[at + 8] = char(width);
    }
    if (marker == 0xDA) return headerOnly ? bytes.substr(0, at + 2 + Big16(bytes, at + 2)) : bytes;
  }
  ADD_FAILURE() << "no scan header in the JPEG file";
  return bytes;
}

std::string JpegOf(int components, bool progressive = false) {
  JpegSpec spec;
  spec.components = components;
  spec.progressive = progressive;
  spec.content = JpegContent::kGradient;
  return MakeJpeg(spec);
}

// A progressive, arithmetic-coded gray picture of 16 x 16 pixels. Its data
// may end at a marker, which that coding takes for zeros to the end, so
// that a few hundred bytes fill a picture of any size, and libjpeg's buffer
// of its coefficients with it.
std::string ArithmeticJpeg() {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = NULL;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = c.image_height = 16;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  c.arith_code = TRUE;
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  unsigned char row[16];
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < 16; x++) row[x] = (unsigned char)(x * 37 + c.next_scanline * 11);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  std::string bytes(reinterpret_cast<char *>(out), size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// ---- LoadBitmap in a child

struct ChildLoad {
  std::string results;  // as ShowResults gives them, or why there are none
  long growthKb = -1;   // the child's peak resident size, less what it had before
};

long PeakKb() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // kilobytes on Linux
}

[[noreturn]] void RunChild(const std::string &path, int out) {
  lua_State *L = luaL_newstate();
  RegisterBitmapType(L);
  lua_pushlstring(L, path.data(), path.size());
  lua_setfield(L, LUA_GLOBALSINDEX, "path");
  long before = PeakKb();
  std::string results = ShowResults(L, "LoadBitmap(path)");
  std::string report = std::to_string(PeakKb() - before) + "\n" + results;
  lua_close(L);
  bool sent = write(out, report.data(), report.size()) == ssize_t(report.size());
  _exit(sent ? 0 : 1);
}

// Runs LoadBitmap(path) in a child, so that its peak resident size is its own.
ChildLoad LoadInChild(const std::string &path) {
  ChildLoad load;
  int fds[2];
  if (pipe(fds) != 0) {
    load.results = "no pipe";
    return load;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RunChild(path, fds[1]);
  }
  close(fds[1]);
  std::string report;
  char buffer[1024];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0 || report.find('\n') == std::string::npos) {
    load.results = "the child failed, status " + std::to_string(status);
    return load;
  }
  load.growthKb = std::stol(report.substr(0, report.find('\n')));
  load.results = report.substr(report.find('\n') + 1);
  return load;
}

const char kTooLarge[] =
    " is larger than this program takes: rows of up to 1000000 pixels, 1073741824 bytes in all";
const char kScansTooLarge[] =
    " in several scans is larger than this program takes: its scans need more than 1073741824 "
    "bytes";

// ---- the size check

TEST(BitmapLimits, PictureFitsCountsThePaddedBlock) {
  const struct {
    uint32_t width, height, pixelType;
    const char *refusal;  // null when the picture fits
  } cases[] = {
      {14031, 19843, kPixelRGB, NULL},   // A3 at 1200 dpi, 835 MB
      {32768, 32768, kPixelGray, NULL},  // exactly 1 GiB
      {32765, 32768, kPixelGray, NULL},  // rows padded to the same 32768 bytes
      {32768, 32769, kPixelGray, "32768 x 32769 pixels (1073774592 bytes)"},
      {1, 268435456, kPixelGray, NULL},  // four bytes a row, padding and all
      {1, 268435457, kPixelBW, "1 x 268435457 pixels (1073741828 bytes)"},
      {1000000, 357, kPixelRGB, NULL},
      {1000000, 358, kPixelRGB, "1000000 x 358 pixels (1074000000 bytes)"},
      {1000001, 1, kPixelBW, "1000001 x 1 pixels (125004 bytes)"},  // the row alone
      {0xFFFFFFFF, 0xFFFFFFFF, kPixelRGB,
       "4294967295 x 4294967295 pixels (18446744073709551615 bytes)"},  // saturated
  };
  for (const auto &c : cases) {
    char message[kImageMessageSize] = "untouched";
    bool fits = PictureFits(c.width, c.height, c.pixelType, message, sizeof message);
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(fits, c.refusal == NULL);
    EXPECT_EQ(message, c.refusal ? std::string("a picture of ") + c.refusal + kTooLarge
                                 : std::string("untouched"));
  }
}

// Refused on the header, before any block is made: nothing for memcheck to
// find either. A progressive file's pixels may fit while libjpeg's buffer of
// its coefficients, two bytes a sample, does not.
TEST(BitmapLimits, HeadersClaimingTooMuchAreRefusedByTheirSize) {
  const struct {
    const char *what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"gray PNG", PngFile(Head(100000, 100000, PNG_COLOR_TYPE_GRAY)),
       "100000 x 100000 pixels (10000000000 bytes)" + std::string(kTooLarge)},
      {"RGBA PNG", PngFile(Head(20000, 20000, PNG_COLOR_TYPE_RGB_ALPHA)),
       "20000 x 20000 pixels (1200000000 bytes)" + std::string(kTooLarge)},
      {"interlaced 16-bit PNG", PngFile(Head(40000, 10000, PNG_COLOR_TYPE_RGB, 16, true)),
       "40000 x 10000 pixels (1200000000 bytes)" + std::string(kTooLarge)},
      {"PNG row past libpng's own limit", PngFile(Head(2000000, 1, PNG_COLOR_TYPE_GRAY)),
       "2000000 x 1 pixels (2000000 bytes)" + std::string(kTooLarge)},
      {"colour JPEG", ResizedJpeg(JpegOf(3), 65000, 65000, true),
       "65000 x 65000 pixels (12675000000 bytes)" + std::string(kTooLarge)},
      {"gray JPEG", ResizedJpeg(JpegOf(1), 65000, 65000, false),
       "65000 x 65000 pixels (4225000000 bytes)" + std::string(kTooLarge)},
      {"progressive gray JPEG of 640 MB", ResizedJpeg(JpegOf(1, true), 40000, 16000, true),
       "40000 x 16000 pixels" + std::string(kScansTooLarge)},
  };
  lua_State *L = luaL_newstate();
  RegisterBitmapType(L);
  for (const auto &c : cases) {
    ScratchFile file(c.bytes, ".img");
    lua_pushstring(L, file.path().c_str());
    lua_setfield(L, LUA_GLOBALSINDEX, "path");
    EXPECT_EQ(ShowResults(L, "LoadBitmap(path)"),
              "nil, " + file.path() + ": a picture of " + c.reason) << c.what;
  }
  lua_close(L);
}

// libpng's own limits are lifted: the size check decides, and a row as long
// as it allows, or more rows than libpng's default, still loads.
TEST(BitmapLimits, PicturesAtTheRowLimitLoad) {
  const struct {
    PngSpec spec;
    const char *summary;
  } cases[] = {
      {Head(1000000, 2, PNG_COLOR_TYPE_GRAY), "1000000, 2, {90,90,90}, {90,90,90}"},
      {Head(1000000, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16), "1000000, 1, {197,197,197}, {197,197,197}"},
      {Head(1, 1000001, PNG_COLOR_TYPE_GRAY), "1, 1000001, {90,90,90}, {90,90,90}"},
  };
  lua_State *L = luaL_newstate();
  RegisterBitmapType(L);
  for (const auto &c : cases) {
    ScratchFile file(PngFile(c.spec, uint32_t(c.spec.height)), ".png");
    lua_pushstring(L, file.path().c_str());
    lua_setfield(L, LUA_GLOBALSINDEX, "path");
    EXPECT_EQ(ShowResults(L, "(function(a) return a:Width(), a:Height(), a:GetColor(0, 0), "
                             "a:GetColor(a:Width() - 1, a:Height() - 1) end)(LoadBitmap(path))"),
              c.summary);
  }
  lua_close(L);
}

// ---- what such files cost

// Far above what a few decoded rows and the decoders' own buffers take, far
// below any picture block that is cleared or touched ahead of its rows. The
// pictures that pass the size check stay near 250 MB: AddressSanitizer marks
// a freed block in its shadow, an eighth of the block's size.
const long kBoundKb = 64 * 1024;

TEST(PeakMemory, FilesClaimingGigabytesCostOnlyWhatTheyHold) {
  const struct {
    const char *what;
    std::string bytes;
    const char *reason;
  } cases[] = {
      {"gray PNG header, 10 GB", PngFile(Head(100000, 100000, PNG_COLOR_TYPE_GRAY)),
       kTooLarge},
      {"RGBA PNG header, 1.2 GB", PngFile(Head(20000, 20000, PNG_COLOR_TYPE_RGB_ALPHA)),
       kTooLarge},
      {"gray JPEG header, 4.2 GB", ResizedJpeg(JpegOf(1), 65000, 65000, true), kTooLarge},
      {"arithmetic-coded progressive JPEG, 658 MB and 1.3 GB of scans",
       ResizedJpeg(ArithmeticJpeg(), 22899, 28744, false), kScansTooLarge},
      {"interlaced RGBA PNG header, 243 MB",
       PngFile(Head(9000, 9000, PNG_COLOR_TYPE_RGB_ALPHA, 8, true)), "Not enough image data"},
      {"PNG header of one column, 240 MB",
       PngFile(Head(1, 60000000, PNG_COLOR_TYPE_GRAY)), "Not enough image data"},
      {"gray PNG cut after 500 rows, 256 MB",
       PngFile(Head(16000, 16000, PNG_COLOR_TYPE_GRAY), 500), "Read Error"},
      {"colour JPEG cut after its first rows, 243 MB", ResizedJpeg(JpegOf(3), 9000, 9000, false),
       "Corrupt JPEG data"},
  };
  for (const auto &c : cases) {
    ScratchFile file(c.bytes, ".img");
    ChildLoad load = LoadInChild(file.path());
    EXPECT_EQ(load.results.rfind("nil, " + file.path() + ": ", 0), 0u) << c.what << ": "
                                                                     << load.results;
    EXPECT_NE(load.results.find(c.reason), std::string::npos) << c.what << ": " << load.results;
    EXPECT_GE(load.growthKb, 0) << c.what;
    EXPECT_LT(load.growthKb, kBoundKb) << c.what;
  }
}

}  // namespace
