// Writes the seed corpora of the fuzz targets: small JPEG files of every kind
// the probe tells apart, PNG files of every kind the loader tells apart, Exif
// segments in both byte orders, and file names.
//   make_fuzz_seeds OUT   ->  OUT/fuzz_jpeg_probe/, OUT/fuzz_decoders/,
//                             OUT/fuzz_exif/, OUT/fuzz_names/
#include <sys/stat.h>

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace {

typedef std::vector<unsigned char> Bytes;

// ---- Exif segments

struct Entry {
  uint16_t tag, type;
  uint32_t count, value;  // value: inline SHORT/LONG, or a rational's numerator
  uint32_t denominator;   // RATIONAL only
};

void Put16(Bytes &b, size_t at, uint32_t v, bool big) {
  b[at + (big ? 0 : 1)] = uint8_t(v >> 8);
  b[at + (big ? 1 : 0)] = uint8_t(v);
}

void Put32(Bytes &b, size_t at, uint32_t v, bool big) {
  Put16(b, at + (big ? 0 : 2), v >> 16, big);
  Put16(b, at + (big ? 2 : 0), v & 0xFFFF, big);
}

// "Exif\0\0", a TIFF header, IFD0 with `entries`, then the rationals' values.
Bytes ExifSegment(bool big, const std::vector<Entry> &entries) {
  const size_t tiff = 6, ifd = 8, values = ifd + 2 + 12 * entries.size() + 4;
  Bytes b(tiff + values + 8 * entries.size(), 0);
  const char head[] = "Exif\0\0";
  for (size_t i = 0; i < 6; i++) b[i] = uint8_t(head[i]);
  b[tiff] = b[tiff + 1] = big ? 'M' : 'I';
  Put16(b, tiff + 2, 42, big);
  Put32(b, tiff + 4, ifd, big);
  Put16(b, tiff + ifd, uint32_t(entries.size()), big);
  for (size_t i = 0; i < entries.size(); i++) {
    const Entry &e = entries[i];
    size_t at = tiff + ifd + 2 + 12 * i, rational = values + 8 * i;
    Put16(b, at, e.tag, big);
    Put16(b, at + 2, e.type, big);
    Put32(b, at + 4, e.count, big);
    if (e.type == 5) {
      Put32(b, at + 8, uint32_t(rational), big);
      Put32(b, tiff + rational, e.value, big);
      Put32(b, tiff + rational + 4, e.denominator, big);
    } else if (e.type == 3) {
      Put16(b, at + 8, e.value, big);
    } else {
      Put32(b, at + 8, e.value, big);
    }
  }
  return b;
}

Entry Resolution(uint16_t tag, uint32_t num, uint32_t den) { return {tag, 5, 1, num, den}; }
Entry Unit(uint16_t type, uint32_t unit) { return {0x0128, type, 1, unit, 0}; }

// ---- JPEG files

struct JpegKind {
  int components;  // 1 gray, 3 RGB, 4 CMYK
  bool progressive, jfif;
  int unit, xDensity, yDensity;
  Bytes exif;  // APP1 body, empty for none
};

Bytes Compress(const JpegKind &k, int width, int height) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = k.components;
  c.in_color_space = k.components == 1 ? JCS_GRAYSCALE : k.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 50, TRUE);
  if (k.progressive) jpeg_simple_progression(&c);
  c.write_JFIF_header = k.jfif ? TRUE : FALSE;
  c.density_unit = UINT8(k.unit);
  c.X_density = UINT16(k.xDensity);
  c.Y_density = UINT16(k.yDensity);
  jpeg_start_compress(&c, TRUE);
  if (!k.exif.empty()) jpeg_write_marker(&c, JPEG_APP0 + 1, k.exif.data(), unsigned(k.exif.size()));
  std::vector<unsigned char> row(size_t(width) * k.components);
  while (c.next_scanline < c.image_height) {
    for (size_t i = 0; i < row.size(); i++) row[i] = uint8_t(i * 37 + c.next_scanline * 11);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  Bytes result(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return result;
}

// ---- PNG files

struct PngKind {
  const char *name;
  int colourType, bitDepth;
  bool interlaced, transparency;  // tRNS: some palette entries, or one gray or RGB value
  uint32_t pixelsPerMetre;        // pHYs when not 0
};

void AppendPng(png_structp png, png_bytep data, size_t length) {
  Bytes *out = static_cast<Bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

int Channels(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB:        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:  return 4;
    default:                        return 1;
  }
}

void SetTransparency(png_structp png, png_infop info, const PngKind &k) {
  static png_byte alpha[4] = {0, 80, 160, 255};
  png_color_16 colour = {0, 1, 2, 3, 1};
  if (k.colourType == PNG_COLOR_TYPE_PALETTE)
    png_set_tRNS(png, info, alpha, 4, NULL);
  else
    png_set_tRNS(png, info, NULL, 0, &colour);
}

// No object with a destructor lives in this frame: libpng's errors leave by
// longjmp. `rows` holds the picture, row after row.
bool EncodePng(const PngKind &k, int width, int height, png_bytep *rows, Bytes *out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  if (info == NULL || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendPng, NoFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), k.bitDepth, k.colourType,
               k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (k.colourType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    for (int i = 0; i < 256; i++) palette[i] = {png_byte(i), png_byte(255 - i), png_byte(i * 7)};
    png_set_PLTE(png, info, palette, 1 << k.bitDepth);
  }
  if (k.transparency) SetTransparency(png, info, k);
  if (k.pixelsPerMetre)
    png_set_pHYs(png, info, k.pixelsPerMetre, k.pixelsPerMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

Bytes MakePng(const PngKind &k, int width, int height) {
  size_t rowBytes = (size_t(width) * Channels(k.colourType) * k.bitDepth + 7) / 8;
  Bytes pixels(rowBytes * height);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 29 + i / rowBytes * 5);
  if (k.colourType == PNG_COLOR_TYPE_PALETTE && k.bitDepth == 8)
    for (auto &p : pixels) p %= 16;  // indices inside the palette the file gives
  std::vector<png_bytep> rows;
  for (int y = 0; y < height; y++) rows.push_back(pixels.data() + rowBytes * y);
  Bytes out;
  if (!EncodePng(k, width, height, rows.data(), &out)) {
    std::fprintf(stderr, "libpng refused the seed %s\n", k.name);
    std::exit(1);
  }
  return out;
}

// ---- output

std::string root;

void Write(const std::string &target, const std::string &name, const void *data, size_t size) {
  std::string dir = root + "/" + target;
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

void Write(const std::string &target, const std::string &name, const Bytes &b) {
  Write(target, name, b.data(), b.size());
}

std::vector<std::pair<std::string, Bytes>> ExifSeeds() {
  const uint16_t X = 0x011A, Y = 0x011B;
  return {
      {"inch-le", ExifSegment(false, {Resolution(X, 300, 1), Resolution(Y, 300, 1), Unit(3, 2)})},
      {"cm-be", ExifSegment(true, {Resolution(X, 118, 1), Resolution(Y, 236, 2), Unit(3, 3)})},
      {"no-unit", ExifSegment(true, {Resolution(X, 72, 1), Resolution(Y, 144, 1)})},
      {"long-unit", ExifSegment(false, {Unit(4, 3), Resolution(X, 1, 3), Resolution(Y, 7, 0)})},
      {"odd-unit", ExifSegment(false, {Resolution(X, 96, 1), Unit(3, 1)})},
      {"huge", ExifSegment(true, {Resolution(X, 0xFFFFFFFF, 1), Resolution(Y, 0x80000000, 1)})},
      {"empty-ifd", ExifSegment(false, {})},
  };
}

// The probe's JPEG seeds serve LoadBitmap's decoders too.
void WriteJpegSeeds(const std::vector<std::pair<std::string, Bytes>> &exif) {
  for (const std::string t : {"fuzz_jpeg_probe", "fuzz_decoders"}) {
    Write(t, "gray-72dpi.jpg", Compress({1, false, true, 1, 72, 72, {}}, 8, 8));
    Write(t, "rgb-cm.jpg", Compress({3, false, true, 2, 118, 236, {}}, 16, 8));
    Write(t, "cmyk.jpg", Compress({4, false, false, 0, 1, 1, {}}, 8, 8));
    Write(t, "progressive-aspect.jpg", Compress({3, true, true, 0, 1, 2, {}}, 8, 16));
    Write(t, "jfif-unit3.jpg", Compress({3, false, true, 3, 300, 300, {}}, 8, 8));
    Write(t, "exif-only.jpg", Compress({3, false, false, 0, 1, 1, exif[0].second}, 8, 8));
    Write(t, "exif-and-jfif.jpg", Compress({1, true, true, 1, 72, 72, exif[1].second}, 8, 8));
    Bytes whole = Compress({3, false, true, 1, 96, 96, {}}, 8, 8);
    Write(t, "cut-short.jpg", whole.data(), 200);
  }
}

// Every colour type and bit depth the loader turns into a different record,
// interlaced and not; 9 x 7 leaves Adam7 passes of every shape.
void WritePngSeeds() {
  const PngKind kinds[] = {
      {"gray-8.png", PNG_COLOR_TYPE_GRAY, 8, false, false, 11811},
      {"gray-1.png", PNG_COLOR_TYPE_GRAY, 1, false, false, 0},
      {"gray-1-interlaced.png", PNG_COLOR_TYPE_GRAY, 1, true, false, 0},
      {"gray-2-trns.png", PNG_COLOR_TYPE_GRAY, 2, false, true, 0},
      {"gray-4-interlaced.png", PNG_COLOR_TYPE_GRAY, 4, true, false, 3937},
      {"gray-16.png", PNG_COLOR_TYPE_GRAY, 16, false, false, 0},
      {"gray-alpha.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, 0},
      {"gray-alpha-16-interlaced.png", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false, 0},
      {"rgb.png", PNG_COLOR_TYPE_RGB, 8, false, false, 2835},
      {"rgb-16-interlaced.png", PNG_COLOR_TYPE_RGB, 16, true, false, 0},
      {"rgb-trns.png", PNG_COLOR_TYPE_RGB, 8, false, true, 0},
      {"rgba.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 0},
      {"rgba-interlaced.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, 0},
      {"rgba-16.png", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, 0},
      {"palette-1.png", PNG_COLOR_TYPE_PALETTE, 1, false, false, 0},
      {"palette-2-trns.png", PNG_COLOR_TYPE_PALETTE, 2, false, true, 0},
      {"palette-4-interlaced.png", PNG_COLOR_TYPE_PALETTE, 4, true, true, 0},
      {"palette-8.png", PNG_COLOR_TYPE_PALETTE, 8, false, false, 11811},
  };
  for (const PngKind &k : kinds) Write("fuzz_decoders", k.name, MakePng(k, 9, 7));
  Bytes whole = MakePng(kinds[8], 9, 7);
  Write("fuzz_decoders", "rgb-cut-short.png", whole.data(), whole.size() / 2);
}

void WriteNameSeeds() {
  const char *names[] = {
      "photo.jpg",
      "/tmp/dir with space/IMG_0001.JPG",
      "\xC3\xA9t\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.jpg",        // e-acute, CJK
      "\xF0\x9F\x93\xB7 camera.jpg",                            // four-byte form
      "bad\xC0\xAF.jpg",                                        // overlong slash
      "\xED\xA0\x80\xED\xB0\x80",                               // encoded surrogate pair
      "cut\xE2\x82",                                            // cut short
      "\xF4\x90\x80\x80 above",                                 // past U+10FFFF
      ("\xEF\xBB\xBF" "bom"),  // byte-order mark
  };
  int i = 0;
  for (const char *n : names) Write("fuzz_names", "name" + std::to_string(i++), n, std::string(n).size());
  for (size_t length : {127, 128, 129, 255, 256, 383}) {  // around the conversions' local buffers
    std::string s;
    while (s.size() < length) s += s.size() % 5 ? "x" : "\xC3\xA9";
    Write("fuzz_names", "long" + std::to_string(length), s.data(), s.size());
  }
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0xDBFF, 0xDFFF};
  Write("fuzz_names", "utf16-surrogates", lone, sizeof lone);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: make_fuzz_seeds OUTDIR\n", stderr);
    return 2;
  }
  root = argv[1];
  mkdir(root.c_str(), 0755);
  std::vector<std::pair<std::string, Bytes>> exif = ExifSeeds();
  for (const auto &e : exif) Write("fuzz_exif", e.first, e.second);
  WriteJpegSeeds(exif);
  WritePngSeeds();
  WriteNameSeeds();
  return 0;
}
