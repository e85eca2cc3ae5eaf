// Writes the seed corpora of the fuzz targets: small JPEG and PNG files of
// every kind the header reader tells apart; Exif segments in both byte
// orders, Photoshop segments and PNG headers; JPEG files and libpng's PNG
// files of every kind LoadBitmap's decoders tell apart; file names; and
// plans for the ZIP writer.
//   make_fuzz_seeds OUT  ->  OUT/fuzz_image_header/, OUT/fuzz_header_parts/,
//                            OUT/fuzz_decoders/, OUT/fuzz_names/, ...
#include <sys/stat.h>

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "zip_writer_input.h"

namespace {

// Builds every seed in memory or through the image libraries, then writes it under the output root
// in the directory of the fuzz target that reads it. Hand-made Exif, Photoshop and PNG bytes grow
// in a `Bytes` buffer through the Put and Append helpers; `Compress` and `PngWithPixels` have
// libjpeg and libpng encode generated samples; TIFF files go straight to disk through libtiff.
// `main` sets `root` before it calls any of the writers, since the paths start from it. Some
// writers pick earlier seeds by their index in a table, so the order of those tables matters.
// Samples come from arithmetic and a fixed generator, not from a clock or random source, and a
// failed write or encode ends the program.
typedef std::vector<unsigned char> Bytes;

// ---- Exif segments

struct Entry {
  // Type 3 is SHORT, 4 is LONG and 5 is RATIONAL, as TIFF numbers them. The type decides in
  // ExifSegment where `value` is stored.
  uint16_t tag, type;
  uint32_t count, value;  // value: inline SHORT/LONG, or a rational's numerator
  uint32_t denominator;   // RATIONAL only
};

// Overwrites two bytes that must already exist; the buffer does not grow. 0x012C becomes 01 2C
// when `big`, else 2C 01.
void Put16(Bytes &b, size_t at, uint32_t v, bool big) {
  b[at + (big ? 0 : 1)] = uint8_t(v >> 8);
  b[at + (big ? 1 : 0)] = uint8_t(v);
}

// Swaps the halves as well as the bytes within them: 0x01020304 is stored as 01 02 03 04 when
// `big`, else as 04 03 02 01.
void Put32(Bytes &b, size_t at, uint32_t v, bool big) {
  Put16(b, at + (big ? 0 : 2), v >> 16, big);
  Put16(b, at + (big ? 2 : 0), v & 0xFFFF, big);
}

// "Exif\0\0", a TIFF header, IFD0 with `entries`, then the rationals' values.
Bytes ExifSegment(bool big, const std::vector<Entry> &entries) {
  // `ifd` and `values` count from the TIFF header, as the offsets stored in the file do, so `tiff`
  // is added only to index the buffer. The directory is a two-byte count, 12 bytes an entry and
  // four bytes for the next directory's offset. With three entries the values start at 8 + 2 + 36
  // + 4 = 50.
  const size_t tiff = 6, ifd = 8, values = ifd + 2 + 12 * entries.size() + 4;
  // Each entry gets an eight-byte slot for a rational, used or not, which keeps the slot's place a
  // plain function of `i`. The zero fill also leaves the next directory's offset at 0, which ends
  // the chain.
  Bytes b(tiff + values + 8 * entries.size(), 0);
  const char head[] = "Exif\0\0";
  for (size_t i = 0; i < 6; i++) b[i] = uint8_t(head[i]);
  b[tiff] = b[tiff + 1] = big ? 'M' : 'I';
  Put16(b, tiff + 2, 42, big);
  Put32(b, tiff + 4, ifd, big);
  Put16(b, tiff + ifd, uint32_t(entries.size()), big);
  for (size_t i = 0; i < entries.size(); i++) {
    const Entry &e = entries[i];
    // For entry 1 of three, the record is at 6 + 8 + 2 + 12 = 28 in the buffer, and its rational
    // at 50 + 8 = 58 from the TIFF header, so at 64 in the buffer.
    size_t at = tiff + ifd + 2 + 12 * i, rational = values + 8 * i;
    Put16(b, at, e.tag, big);
    Put16(b, at + 2, e.type, big);
    Put32(b, at + 4, e.count, big);
    if (e.type == 5) {
      // Eight bytes do not fit the entry's four-byte value field, so the field holds the offset of
      // the numerator and denominator.
      Put32(b, at + 8, uint32_t(rational), big);
      Put32(b, tiff + rational, e.value, big);
      Put32(b, tiff + rational + 4, e.denominator, big);
    } else if (e.type == 3) {
      // A SHORT takes the first two bytes of the value field in either byte order, and the other
      // two stay 0. Writing it as 32 bits would put a big-endian value in the wrong half.
      Put16(b, at + 8, e.value, big);
    } else {
      Put32(b, at + 8, e.value, big);
    }
  }
  return b;
}

// A zero `den` is stored as given, which the "long-unit" seed uses for its 7/0.
Entry Resolution(uint16_t tag, uint32_t num, uint32_t den) { return {tag, 5, 1, num, den}; }
// The caller gives the type, so that the same tag can be stored as SHORT or as LONG; the
// "long-unit" seed takes LONG.
Entry Unit(uint16_t type, uint32_t unit) { return {0x0128, type, 1, unit, 0}; }
Entry Orientation(uint16_t type, uint32_t value) { return {0x0112, type, 1, value, 0}; }

// ---- Photoshop segments

void Append(Bytes &b, const void *data, size_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  b.insert(b.end(), p, p + size);
}

// Appends the low `bytes` bytes of `v`, the highest first: 0x03ED with `bytes` 2 adds 03 ED.
// `bytes` is at most 4, as a larger shift would pass the width of `v`.
void AppendBig(Bytes &b, uint32_t v, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

// One 8BIM resource with an empty name; the data padded to even.
void AppendResource(Bytes &b, uint16_t id, const Bytes &data) {
  Append(b, "8BIM", 4);
  AppendBig(b, id, 2);
  // The empty name: a length byte of 0 and one byte of padding, since the name field too has an
  // even size.
  AppendBig(b, 0, 2);
  // The stated size leaves out the padding byte. Five bytes of data are stated as 5 and take six,
  // so a reader has to round up to find the next resource.
  AppendBig(b, uint32_t(data.size()), 4);
  Append(b, data.data(), data.size());
  if (data.size() % 2) b.push_back(0);
}

// Sixteen bytes, eight for each axis: the resolution as 16.16 fixed point, then two unit fields
// set to 1. 300 << 16 is 300.0, and 0x012C8000 is 300.5.
Bytes ResolutionInfo(uint32_t xFixed, uint32_t yFixed) {
  Bytes b;
  for (uint32_t v : {xFixed, yFixed}) {
    AppendBig(b, v, 4);
    AppendBig(b, 1, 2);
    AppendBig(b, 1, 2);
  }
  return b;
}

Bytes PhotoshopSegment(bool otherFirst, uint32_t xFixed, uint32_t yFixed) {
  Bytes b;
  // 14 bytes are the 13 characters and the literal's terminating NUL, which belongs to the
  // signature.
  Append(b, "Photoshop 3.0", 14);
  // An odd-sized resource ahead of the resolution: the reader has to step over its data and
  // padding byte to reach the one it wants.
  if (otherFirst) AppendResource(b, 0x0404, Bytes(5, 'i'));
  AppendResource(b, 0x03ED, ResolutionInfo(xFixed, yFixed));
  return b;
}

// ---- PNG files

uint32_t Crc32(const Bytes &b, size_t from) {
  // PNG's CRC-32, a bit at a time: it starts from all ones, takes the low bit first and is
  // inverted at the end. It covers `b` from `from` to the end, so it must be taken before anything
  // more is appended.
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = from; i < b.size(); i++) {
    crc ^= b[i];
    for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

void AppendChunk(Bytes &b, const char *type, const Bytes &body) {
  AppendBig(b, uint32_t(body.size()), 4);
  // Taken after the length, because a chunk's CRC covers its type and body and not the length
  // before them. The length in turn counts the body alone.
  size_t start = b.size();
  Append(b, type, 4);
  Append(b, body.data(), body.size());
  AppendBig(b, Crc32(b, start), 4);
}

// Colour type, depth and interlace go into IHDR as the PNG numbers they are.
struct PngKind {
  int colourType, depth, interlace;
  uint32_t perMetre;  // a pHYs chunk in metres when not 0
  bool text;          // a tEXt chunk before pHYs
  bool late = false;  // pHYs after IDAT, where MuPDF still reads it
};

// The filtered image data: a filter byte and the samples of each row.
size_t ImageBytes(const PngKind &k, uint32_t width, uint32_t height) {
  // An Adam7 pass with no columns or no rows has no bytes at all, not even the filter byte each
  // row would otherwise add.
  if (width == 0 || height == 0) return 0;
  int channels = k.colourType == 2 ? 3 : k.colourType == 4 ? 2 : k.colourType == 6 ? 4 : 1;
  // Bits are rounded up to whole bytes in each row. 5 x 3 of 16-bit gray gives 3 * (1 + 10) = 33,
  // and of one-bit gray 3 * (1 + 1) = 6.
  return height * (1 + (size_t(width) * channels * k.depth + 7) / 8);
}

// The same for the seven passes of an interlaced image.
size_t Adam7Bytes(const PngKind &k, uint32_t width, uint32_t height) {
  // Each pass takes the pixels from (x0, y0) in steps of dx and dy. The size is rounded up to
  // count a last partial step; `x0` stays below `dx`, so a width of 1 or more does not wrap below
  // zero. At 5 x 3 the passes are 1x1, 1x1, 2x0, 1x1, 3x1, 2x2 and 5x1: 15 pixels together, with
  // the third pass adding nothing.
  const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
  const uint32_t y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
  size_t total = 0;
  for (int p = 0; p < 7; p++)
    total += ImageBytes(k, (width + dx[p] - 1 - x0[p]) / dx[p], (height + dy[p] - 1 - y0[p]) / dy[p]);
  return total;
}

// The IDAT holds a stored zlib block of zero rows: a whole, decodable file.
Bytes Png(const PngKind &k, uint32_t width, uint32_t height) {
  Bytes b;
  Append(b, "\x89PNG\r\n\x1a\n", 8);
  Bytes ihdr;
  AppendBig(ihdr, width, 4);
  AppendBig(ihdr, height, 4);
  // The order IHDR has after the size: depth, colour type, compression, filter method, interlace.
  // The zeros are the one compression and one filter method PNG defines.
  for (int v : {k.depth, k.colourType, 0, 0, k.interlace}) ihdr.push_back(uint8_t(v));
  AppendChunk(b, "IHDR", ihdr);
  // Four entries are enough at any depth, as the zero samples all point at entry 0.
  if (k.colourType == 3) AppendChunk(b, "PLTE", Bytes(3 * 4, 0x80));
  if (k.text) AppendChunk(b, "tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
  Bytes phys;
  AppendBig(phys, k.perMetre, 4);
  AppendBig(phys, k.perMetre, 4);
  // Unit 1 says that the two densities are per metre; 0 would make them a ratio alone.
  phys.push_back(1);
  if (k.perMetre && !k.late) AppendChunk(b, "pHYs", phys);
  // The count has to match what a decoder expects for the interlace method, as the passes have
  // more rows, and so more filter bytes, than the plain image. For 5 x 3 of 8-bit gray with alpha
  // it is 37 bytes interlaced and 33 not.
  size_t raw = k.interlace ? Adam7Bytes(k, width, height) : ImageBytes(k, width, height);
  // Two bytes of zlib header, one marking a final stored block, then the length and its
  // complement, low byte first. For 33 bytes that is 21 00 DE FF. The length field has 16 bits, so
  // `raw` must stay at or below 65,535; a larger image would need several blocks.
  Bytes z = {0x78, 0x01, 0x01, uint8_t(raw), uint8_t(raw >> 8), uint8_t(~raw), uint8_t(~raw >> 8)};
  z.resize(z.size() + raw, 0);
  // Zero bytes leave Adler's first sum at 1, and the second adds that 1 for each byte, so it is
  // `raw` modulo 65521. For 33 bytes the checksum is 0x00210001.
  AppendBig(z, uint32_t(raw % 65521) << 16 | 1, 4);  // Adler-32 of `raw` zero bytes
  AppendChunk(b, "IDAT", z);
  if (k.perMetre && k.late) AppendChunk(b, "pHYs", phys);
  AppendChunk(b, "IEND", Bytes());
  return b;
}

// ---- PNG files with pixels, written by libpng

struct DecoderPng {
  // Doubles as the seed's file name and as the name in the message when libpng refuses it.
  const char *name;
  int colourType, bitDepth;
  bool interlaced, transparency;  // tRNS: some palette entries, or one gray or RGB value
  uint32_t pixelsPerMetre;        // pHYs when not 0
};

// libpng's write callback. The pointer is the `out` that EncodePng registers, which must live
// until the write struct is destroyed.
void AppendPng(png_structp png, png_bytep data, size_t length) {
  Bytes *out = static_cast<Bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Given because libpng, passed no flush callback, falls back to one that takes the io pointer for
// a `FILE *`, and here it is a vector.
void NoFlush(png_structp) {}

void SetTransparency(png_structp png, png_infop info, const DecoderPng &k) {
  // One alpha for each of the first four palette entries, so the palette needs at least four: a
  // transparent palette kind has a depth of 2 or more. Entries past these stay opaque.
  static png_byte alpha[4] = {0, 80, 160, 255};
  // In order index, red, green, blue, gray. An RGB file uses 1, 2, 3 and a gray one the last 1,
  // which fits even two-bit samples.
  png_color_16 colour = {0, 1, 2, 3, 1};
  if (k.colourType == PNG_COLOR_TYPE_PALETTE)
    png_set_tRNS(png, info, alpha, 4, NULL);
  else
    png_set_tRNS(png, info, NULL, 0, &colour);
}

// No object with a destructor lives in this frame: libpng's errors leave by
// longjmp. `rows` holds the picture, row after row.
bool EncodePng(const DecoderPng &k, int width, int height, png_bytep *rows, Bytes *out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  // The order of the test matters: setjmp needs a `png` that exists. A later libpng error comes
  // back here with a nonzero value, so both failures share the one clean-up.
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
    // As many entries as the depth can index, 2 for one bit and 256 for eight, so no packed index
    // of a shallower depth falls outside.
    png_set_PLTE(png, info, palette, 1 << k.bitDepth);
  }
  if (k.transparency) SetTransparency(png, info, k);
  if (k.pixelsPerMetre)
    png_set_pHYs(png, info, k.pixelsPerMetre, k.pixelsPerMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // The rows are full width even for an interlaced kind; libpng picks each pass's pixels from them
  // itself.
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Fills packed rows with a pattern and has EncodePng write them. The vectors live here, outside
// the frame a libpng error jumps out of.
Bytes PngWithPixels(const DecoderPng &k, int width, int height) {
  int channels = k.colourType == PNG_COLOR_TYPE_RGB         ? 3
                 : k.colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                 : k.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                             : 1;
  // Rows are packed to whole bytes, as libpng takes them: nine one-bit pixels take 2 bytes, nine
  // of 16-bit RGBA take 72.
  size_t rowBytes = (size_t(width) * channels * k.bitDepth + 7) / 8;
  Bytes pixels(rowBytes * height);
  // The row number moves the pattern on as well, so that rows differ by more than their place in
  // the run of bytes.
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 29 + i / rowBytes * 5);
  if (k.colourType == PNG_COLOR_TYPE_PALETTE && k.bitDepth == 8)
    for (auto &p : pixels) p %= 16;  // indices inside the palette the file gives
  std::vector<png_bytep> rows;
  // Pointers into `pixels`, which must not be resized from here until the encoder returns.
  for (int y = 0; y < height; y++) rows.push_back(pixels.data() + rowBytes * y);
  Bytes out;
  if (!EncodePng(k, width, height, rows.data(), &out)) {
    std::fprintf(stderr, "libpng refused the seed %s\n", k.name);
    std::exit(1);
  }
  return out;
}

// ---- JPEG files

struct Segment {
  int marker;  // 0xE0 + n for APPn
  Bytes body;
};

struct JpegKind {
  int components;  // 1 gray, 3 RGB, 4 CMYK
  bool progressive, jfif;
  // `unit` is JFIF's: 0 makes the densities an aspect ratio, 1 is per inch, 2 per centimetre. They
  // are stored in the JFIF segment, so with `jfif` false they do not reach the file.
  int unit, xDensity, yDensity;
  std::vector<Segment> segments;  // after JFIF, in order
};

// Encodes a generated picture into memory. `err` keeps libjpeg's standard handler, which prints
// the message and exits, so there is no failure to return.
Bytes Compress(const JpegKind &k, int width, int height) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Null and 0 have libjpeg allocate the buffer and replace it as the output grows. The pointer
  // and size are final after jpeg_finish_compress, and the buffer is the caller's to free.
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = k.components;
  // Has to come before jpeg_set_defaults, which chooses the file's colour space from it.
  c.in_color_space = k.components == 1 ? JCS_GRAYSCALE : k.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 50, TRUE);
  if (k.progressive) jpeg_simple_progression(&c);
  // Set after the defaults, which would otherwise overwrite the JFIF flag and the densities.
  c.write_JFIF_header = k.jfif ? TRUE : FALSE;
  c.density_unit = UINT8(k.unit);
  c.X_density = UINT16(k.xDensity);
  c.Y_density = UINT16(k.yDensity);
  jpeg_start_compress(&c, TRUE);
  // Extra markers go in after jpeg_start_compress, which has written the JFIF segment by then, and
  // before the first scanline. That puts them after JFIF in the order given.
  for (const Segment &m : k.segments)
    jpeg_write_marker(&c, m.marker, m.body.data(), unsigned(m.body.size()));
  std::vector<unsigned char> row(size_t(width) * k.components);
  // jpeg_write_scanlines moves `next_scanline` on, which ends the loop and also varies the pattern
  // from row to row.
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

// ---- output

std::string root;

// Makes the target's directory if it is not there yet and writes one file whole. An empty seed
// gives an empty file, as writing 0 bytes matches a `size` of 0.
void Write(const std::string &target, const std::string &name, const void *data, size_t size) {
  std::string dir = root + "/" + target;
  // The result is left unread because the directory usually exists from an earlier seed; if it
  // could not be made, the fopen below fails and reports it.
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  // fclose is checked as well, since buffered bytes may reach the disk, and fail, only there.
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

void Write(const std::string &target, const std::string &name, const Bytes &b) {
  Write(target, name, b.data(), b.size());
}

// WriteFileSeeds takes entries 0, 1, 4 and 7 by index for its JPEG files, so a new seed belongs at
// the end. The set varies byte order, the unit's type and value, a missing unit, a zero
// denominator, numerators up to 0xFFFFFFFF and a directory of no entries.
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
      {"orientation-le", ExifSegment(false, {Orientation(3, 6), Resolution(X, 72, 1),
                                             Resolution(Y, 72, 1), Unit(3, 2)})},
      {"orientation-long-be", ExifSegment(true, {Orientation(4, 3), Resolution(X, 1, 2)})},
  };
}

std::vector<std::pair<std::string, Bytes>> PhotoshopSeeds() {
  return {
      {"photoshop", PhotoshopSegment(false, 300 << 16, 72 << 16)},
      {"photoshop-after-iptc", PhotoshopSegment(true, 0x012C8000, 0)},
  };
}

// Densities are per metre: 11811 is about 300 dpi, 3780 about 96, 2835 about 72, and 20 about half
// a dot an inch. WriteFileSeeds cuts entry 2 short at a byte count that depends on its chunks, so
// its place and its contents matter.
const PngKind kPngKinds[] = {
    {0, 1, 0, 0, false},     {0, 16, 0, 3780, false}, {2, 8, 0, 11811, true},
    {3, 4, 0, 2835, false},  {4, 8, 1, 0, true},      {6, 16, 0, 20, false},
    {2, 8, 1, 16949320, false}, {2, 8, 0, 11811, true, true},
};

void WriteFileSeeds(const std::vector<std::pair<std::string, Bytes>> &exif,
                    const std::vector<std::pair<std::string, Bytes>> &photoshop) {
  const std::string t = "fuzz_image_header";
  const int app1 = JPEG_APP0 + 1, app13 = JPEG_APP0 + 13;
  // An APP1 body that opens with XMP's namespace and a NUL instead of the Exif signature. In
  // xmp-then-exif.jpg it stands before the Exif segment, so a reader that stopped at the first
  // APP1 would miss the orientation.
  const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e',
                     '.', 'c', 'o', 'm', '/', 'x', 'a', 'p', '/', '1', '.', '0', '/', 0, '<', '>'};
  Write(t, "gray-72dpi.jpg", Compress({1, false, true, 1, 72, 72, {}}, 8, 8));
  Write(t, "rgb-cm.jpg", Compress({3, false, true, 2, 118, 236, {}}, 16, 8));
  Write(t, "cmyk.jpg", Compress({4, false, false, 0, 1, 1, {}}, 8, 8));
  Write(t, "progressive-aspect.jpg", Compress({3, true, true, 0, 1, 2, {}}, 8, 16));
  Write(t, "jfif-unit3.jpg", Compress({3, false, true, 3, 300, 300, {}}, 8, 8));
  Write(t, "exif-only.jpg", Compress({3, false, false, 0, 1, 1, {{app1, exif[0].second}}}, 8, 8));
  Write(t, "exif-and-jfif.jpg", Compress({1, true, true, 1, 72, 72, {{app1, exif[1].second}}}, 8, 8));
  Write(t, "xmp-then-exif.jpg",
        Compress({3, false, true, 1, 72, 72, {{app1, xmp}, {app1, exif[7].second}}}, 8, 8));
  Write(t, "photoshop.jpg", Compress({3, false, true, 1, 72, 72, {{app13, photoshop[0].second}}}, 8, 8));
  Write(t, "exif-then-photoshop.jpg",
        Compress({3, false, false, 0, 1, 1, {{app1, exif[4].second}, {app13, photoshop[1].second}}},
                 8, 8));
  Bytes whole = Compress({3, false, true, 1, 96, 96, {}}, 8, 8);
  // The length is not compared with `whole.size()`, so the picture has to encode to more than 200
  // bytes; the default quantisation and Huffman tables alone take an RGB file past that.
  Write(t, "cut-short.jpg", whole.data(), 200);
  // The scans walked to the end marker: none, data after it, several scans.
  Write(t, "no-end-marker.jpg", whole.data(), whole.size() - 2);
  Bytes after = whole;
  // The added bytes look like another JPEG: a start marker, a table marker with a length, and a
  // start-of-scan marker. A walk that went on past the first end marker would find them.
  after.insert(after.end(), {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x01, 0xFF, 0xDA});
  Write(t, "data-after-end.jpg", after);
  Bytes scans = Compress({3, true, true, 1, 96, 96, {}}, 24, 16);
  // Without the last two bytes, FF D9, the walk meets the end of the data after several scans
  // rather than one.
  Write(t, "progressive-no-end-marker.jpg", scans.data(), scans.size() - 2);
  int i = 0;
  for (const PngKind &k : kPngKinds) {
    Bytes png = Png(k, 5, 3);
    Write(t, "kind" + std::to_string(i) + ".png", png);
    // `i` moves on in this second call, so that a kind has the same number in both directories.
    Write("fuzz_header_parts", "kind" + std::to_string(i++) + ".png", png);
  }
  Bytes png = Png(kPngKinds[2], 5, 3);
  // The signature and IHDR take 33 bytes and the text chunk 22, so byte 60 falls within pHYs: its
  // length and the first letter of its type are there, and the density is not.
  Write(t, "cut-short.png", png.data(), 60);
}

// Every kind of file LoadBitmap's decoders turn into a different record. The
// PNG files come interlaced and not; 9 x 7 leaves Adam7 passes of every shape.
void WriteDecoderSeeds() {
  const std::string t = "fuzz_decoders";
  Write(t, "gray.jpg", Compress({1, false, true, 1, 72, 72, {}}, 8, 8));
  Write(t, "rgb-subsampled.jpg", Compress({3, false, true, 2, 118, 236, {}}, 16, 8));
  Write(t, "cmyk.jpg", Compress({4, false, false, 0, 1, 1, {}}, 8, 8));
  Write(t, "progressive.jpg", Compress({3, true, true, 0, 1, 2, {}}, 8, 16));
  Bytes jpeg = Compress({3, false, true, 1, 96, 96, {}}, 8, 8);
  Write(t, "cut-short.jpg", jpeg.data(), 200);
  // rgb-cut-short.png below is made from entry 8, "rgb.png", by index. Among the densities, 11811
  // a metre is about 300 dpi, 3937 about 100 and 2835 about 72.
  const DecoderPng kinds[] = {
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
  for (const DecoderPng &k : kinds) Write(t, k.name, PngWithPixels(k, 9, 7));
  Bytes png = PngWithPixels(kinds[8], 9, 7);
  // Half of the bytes keeps the header, so the size and colour type are known before the image
  // data runs out.
  Write(t, "rgb-cut-short.png", png.data(), png.size() / 2);
}

void WriteNameSeeds() {
  // The names are measured up to their NUL, so none can hold one. The last is two literals because
  // "b" is a hexadecimal digit and would otherwise join the escape before it.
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
    // A two-byte character goes in whole wherever the size is a multiple of five, so the sizes run
    // 2, 3, 4, 5, 7, 8 and on. Two-byte and one-byte characters thus alternate up to the boundary,
    // and the text has at least `length` bytes.
    std::string s;
    while (s.size() < length) s += s.size() % 5 ? "x" : "\xC3\xA9";
    Write("fuzz_names", "long" + std::to_string(length), s.data(), s.size());
  }
  // A high surrogate followed by a letter, a low one with no high one before it, then DBFF DFFF, a
  // proper pair that encodes U+10FFFF. `sizeof` gives bytes, 12 here, in the machine's own byte
  // order and with no terminator.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0xDBFF, 0xDFFF};
  Write("fuzz_names", "utf16-surrogates", lone, sizeof lone);
}

}  // namespace

// Texts with the repeats the encoder treats apart: none, runs at distance 1,
// matches of exactly 3 and 258 bytes, overlapping ones, and markup.
void WriteDeflateSeeds() {
  std::string all, block;
  for (int i = 0; i < 256; i++) all += char(i);
  // 37 and 251 share no factor, so the first 251 bytes all differ and the last seven repeat the
  // first seven. The seed "exactly-258" sets two such blocks 259 bytes apart; "#" follows one and
  // "$" the other, so the match cannot run past 258, the longest that deflate can state.
  for (int i = 0; i < 258; i++) block += char(i * 37 % 251);
  std::string markup;
  for (int i = 0; i < 12; i++) markup += "<Glyphs OriginX=\"" + std::to_string(i * 17) + "\" />\n";
  // "run" is longer than two matches of 258, so it needs a third. "three" ends with a match of
  // three bytes at distance 8, and "overlapping" repeats at distance 3 for longer than 3, so its
  // copy reads bytes it has just made.
  const std::pair<const char *, std::string> seeds[] = {
      {"empty", ""},
      {"one-byte", "x"},
      {"every-byte", all},
      {"run", std::string(600, 'a')},
      {"three", "abc-XYZ-abc"},
      {"exactly-258", block + "#" + block + "$"},
      {"overlapping", "abcabcabcabcabcabcabcabcabcabcab"},
      {"markup", markup},
  };
  for (const auto &s : seeds) Write("fuzz_fixed_deflate", s.first, s.second.data(), s.second.size());
}

// TIFF files written by libtiff, one of each kind the reader tells apart,
// a multi-page file with a reduced-resolution image, and a BigTIFF.
enum class ColourMap { kWhole, kBelow256, kTimes256, kLowByteDiffers };
// A 0 in `predictor`, `fillOrder` or `orientation` leaves the tag out of the file, rather than
// storing a 0.
struct TiffKind {
  const char *name;
  uint16_t samples, bits, photometric, compression, predictor, fillOrder, orientation;
  bool bigEndian, bigTiff, reduced;
  ColourMap map = ColourMap::kWhole;  // a palette's entries
  uint16_t planar = PLANARCONFIG_CONTIG;
  bool tiled = false;
  uint32_t rowsPerStrip = 0;  // 0: 16 rows for JPEG, else 3
};

// Entry i of a colour map of 2^bits entries: the whole 16-bit range, values
// below 256, values times 256, or a low byte unlike the high one.
uint16_t MapEntry(ColourMap map, uint32_t i, uint16_t bits) {
  // Spreads the index over 0 to 255 whatever the depth. Entry 1 of a two-bit map has v = 85, or
  // 0x55, which the four maps store as 0x5555, 0x0055, 0x5500 and 0x55AA. At the top entry, 255 *
  // 257 is 65535, the full 16 bits.
  uint32_t most = (1u << bits) - 1, v = i * 255 / most;
  switch (map) {
    case ColourMap::kWhole: return uint16_t(v * 257);
    case ColourMap::kBelow256: return uint16_t(v);
    case ColourMap::kTimes256: return uint16_t(v << 8);
    case ColourMap::kLowByteDiffers: return uint16_t(v << 8 | (255 - v));
  }
  return 0;
}

// The page's samples, row by row (a plane at a time when they are planar),
// or tile by tile.
bool WriteTiffSamples(TIFF *t, const TiffKind &k, uint32_t width, uint32_t height) {
  // Refills the whole buffer before each write, which also matters because libtiff may swap the
  // bytes of 16-bit samples in the caller's buffer when the file's byte order is not the
  // machine's.
  auto fill = [](std::vector<unsigned char> &b, uint32_t y) {
    for (size_t i = 0; i < b.size(); i++) b[i] = (unsigned char)(i * 7 + y * 13 + (i / 5) * y);
  };
  if (k.tiled) {
    std::vector<unsigned char> tile(size_t(TIFFTileSize(t)));
    // The steps of 16 match the tile tags that WriteTiffPage sets. Tiles are written whole even
    // past the picture's edge, so 19 x 7 gives two. The plane is fixed at 0, so a tiled kind has
    // to be contiguous.
    for (uint32_t y = 0; y < height; y += 16)
      for (uint32_t x = 0; x < width; x += 16) {
        fill(tile, x + y);
        if (TIFFWriteTile(t, tile.data(), x, y, 0, 0) < 0) return false;
      }
    return true;
  }
  std::vector<unsigned char> row(size_t(TIFFScanlineSize(t)) + 16);
  // Separate planes are written one after another, all rows of one before the next; contiguous
  // samples share a row and need a single round.
  uint16_t planes = k.planar == PLANARCONFIG_SEPARATE ? k.samples : 1;
  for (uint16_t s = 0; s < planes; s++)
    for (uint32_t y = 0; y < height; y++) {
      fill(row, y + s);
      if (TIFFWriteScanline(t, row.data(), y, s) < 0) return false;
    }
  return true;
}

// Sets one page's tags, writes its samples and closes its directory, so calls in a row on the same
// file add pages. Compression is set before the predictor and the JPEG colour mode, because those
// tags exist only once their codec is chosen.
bool WriteTiffPage(TIFF *t, const TiffKind &k, uint32_t width, uint32_t height) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, k.planar);
  if (k.tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
  } else {
    // With libtiff's default 2 x 2 subsampling, strips of YCbCr JPEG take rows in multiples of 16.
    // The 3 elsewhere cuts a seven-row picture into strips of 3, 3 and 1 rows.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                 k.rowsPerStrip ? k.rowsPerStrip : k.compression == COMPRESSION_JPEG ? 16u : 3u);
  }
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 150.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (k.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, k.predictor);
  if (k.fillOrder) TIFFSetField(t, TIFFTAG_FILLORDER, k.fillOrder);
  if (k.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, k.orientation);
  if (k.reduced) TIFFSetField(t, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_REDUCEDIMAGE));
  // The fourth sample of RGB and the second of gray are declared as alpha. CMYK also has four
  // samples, but all are inks, so the photometric is tested too.
  if ((k.samples == 4 && k.photometric == PHOTOMETRIC_RGB) ||
      (k.samples == 2 && k.photometric == PHOTOMETRIC_MINISBLACK)) {
    uint16_t alpha = k.samples == 2 ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &alpha);
  }
  if (k.photometric == PHOTOMETRIC_PALETTE) {
    static uint16_t map[3][256];
    // Fills the 2^bits entries that libtiff reads for this depth; what an earlier page left beyond
    // them in the static array is not used. Red rises, green falls and blue rises at half the
    // pace, so the channels differ.
    for (uint32_t i = 0; i < (1u << k.bits); i++) {
      map[0][i] = MapEntry(k.map, i, k.bits);
      map[1][i] = MapEntry(k.map, (1u << k.bits) - 1 - i, k.bits);
      map[2][i] = MapEntry(k.map, i / 2, k.bits);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, map[0], map[1], map[2]);
  }
  // Has libtiff take RGB rows and convert them to YCbCr itself. It must be set before the samples
  // are written, since it changes the size of a scanline.
  if (k.compression == COMPRESSION_JPEG && k.photometric == PHOTOMETRIC_YCBCR)
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  if (!WriteTiffSamples(t, k, width, height)) return false;
  return TIFFWriteDirectory(t) != 0;
}

// Plans for the ZIP writer (zip_writer_input.h): a few entries, data in
// pieces, past 65,535 entries, and each fault; what the plan draws after
// the fields comes from a fixed generator.
void WriteZipWriterSeeds() {
  struct Seed {
    const char *name;
    bool many;
    uint32_t count, largest, pieces, fault;
  };
  // `largest` is an exponent in the target, so 12 allows entries of up to 4096 bytes. `pieces` 3
  // turns on writing in pieces, and the 999 set below then gives pieces of 1000 bytes.
  const Seed seeds[] = {
      {"few-entries", false, 12, 12, 0, kNoFault},
      {"large-entries", false, 4, 16, 0, kNoFault},
      {"data-in-pieces", false, 20, 14, 3, kNoFault},
      {"no-entries", false, 0, 0, 0, kNoFault},
      {"65538-entries", true, 3, 0, 0, kNoFault},
      {"name-too-long", false, 6, 8, 0, kNameTooLong},
      {"stored-of-two-sizes", false, 6, 8, 0, kTwoSizes},
      {"data-too-long", false, 6, 8, 3, kDataTooLong},
      {"data-too-short", false, 6, 8, 0, kDataTooShort},
      {"sink-refuses", false, 6, 12, 0, kSinkFails},
      {"name-changed", false, 6, 8, 0, kNameChanged},
  };
  // Shared by all the seeds and not reset, so each draws other numbers; a seed added in the middle
  // changes the draws of those after it.
  uint32_t state = 12345;
  for (const Seed &seed : seeds) {
    uint32_t field[kInputFields] = {};
    field[kCount] = seed.count;
    field[kLargest] = seed.largest;
    field[kDosTime] = 0x6000;
    field[kDosDate] = 0x5821;
    field[kPieces] = seed.pieces;
    field[kPieceSize] = 999;
    field[kFault] = seed.fault;
    field[kFaultAt] = 3;
    field[kFaultBytes] = 300;
    std::vector<uint32_t> numbers(field, field + kInputFields);
    for (int i = 0; i < 400; i++) numbers.push_back(state = state * 1103515245u + 12345u);
    // The last number, which no plan of these comes to, makes the input
    // one of many entries or not.
    Bytes b;
    // Counts the last number up from 0 until ManyEntries answers as the seed asks. `b.empty()`
    // makes the first round build the bytes before they are tested.
    for (uint32_t last = 0; b.empty() || ManyEntries(b.data(), b.size()) != seed.many; last++) {
      numbers.back() = last;
      b.clear();
      for (uint32_t v : numbers)
        for (int k = 0; k < 4; k++) b.push_back((unsigned char)(v >> (8 * k)));
    }
    Write("fuzz_zip_writer", seed.name, b);
  }
}

void WriteTiffSeeds() {
  // The numbers after the name are samples, bits, photometric, compression, predictor, fill order
  // and orientation. Photometric 0 is white at zero, 1 black at zero, 2 RGB, 3 palette, 5 CMYK, 6
  // YCbCr and 8 Lab. Entries 0, 3, 5, 7 and 9 are also used by index below, so new kinds belong at
  // the end.
  const TiffKind kinds[] = {
      {"g4", 1, 1, 0, COMPRESSION_CCITTFAX4, 0, 0, 0, false, false, false},
      {"g3-fill2", 1, 1, 0, COMPRESSION_CCITTFAX3, 0, 2, 0, true, false, false},
      {"packbits", 1, 1, 1, COMPRESSION_PACKBITS, 0, 0, 0, false, false, false},
      {"gray-lzw-pred", 1, 8, 1, COMPRESSION_LZW, 2, 0, 0, false, false, false},
      {"gray16-deflate", 1, 16, 1, COMPRESSION_ADOBE_DEFLATE, 0, 0, 0, true, false, false},
      {"palette", 1, 8, 3, COMPRESSION_NONE, 0, 0, 0, false, false, false},
      {"rgb-jpeg", 3, 8, 6, COMPRESSION_JPEG, 0, 0, 0, false, false, false},
      {"rgba", 4, 8, 2, COMPRESSION_LZW, 0, 0, 0, true, false, false},
      {"cmyk-orient6", 4, 8, 5, COMPRESSION_NONE, 0, 0, 6, false, false, false},
      {"bigtiff", 1, 8, 1, COMPRESSION_NONE, 0, 0, 0, false, true, false},
      // Palettes of every depth and colour maps the readers take differently,
      // the kinds LoadBitmap reads through libtiff's RGBA route, and gray of
      // the depths it scales.
      {"palette1", 1, 1, 3, COMPRESSION_NONE, 0, 0, 0, false, false, false},
      {"palette2-be", 1, 2, 3, COMPRESSION_NONE, 0, 0, 0, true, false, false},
      {"palette4-lzw", 1, 4, 3, COMPRESSION_LZW, 0, 0, 0, false, false, false},
      {"palette8-below-256", 1, 8, 3, COMPRESSION_NONE, 0, 0, 0, false, false, false, ColourMap::kBelow256},
      {"palette8-times-256", 1, 8, 3, COMPRESSION_PACKBITS, 0, 0, 0, false, false, false, ColourMap::kTimes256},
      {"palette4-low-byte", 1, 4, 3, COMPRESSION_NONE, 0, 0, 0, false, false, false,
       ColourMap::kLowByteDiffers},
      {"gray2", 1, 2, 1, COMPRESSION_NONE, 0, 0, 0, false, false, false},
      {"gray4-white", 1, 4, 0, COMPRESSION_NONE, 0, 0, 0, true, false, false},
      {"gray8-white-deflate", 1, 8, 0, COMPRESSION_ADOBE_DEFLATE, 0, 0, 0, false, false, false},
      {"gray-alpha", 2, 8, 1, COMPRESSION_NONE, 0, 0, 0, false, false, false},
      {"gray-jpeg", 1, 8, 1, COMPRESSION_JPEG, 0, 0, 0, false, false, false},
      {"rgb-uncompressed", 3, 8, 2, COMPRESSION_NONE, 0, 0, 0, false, false, false},
      {"rgb16-deflate-pred", 3, 16, 2, COMPRESSION_ADOBE_DEFLATE, 2, 0, 0, true, false, false},
      {"rgb-planar", 3, 8, 2, COMPRESSION_NONE, 0, 0, 0, false, false, false, ColourMap::kWhole,
       PLANARCONFIG_SEPARATE},
      {"rgb-tiled-lzw", 3, 8, 2, COMPRESSION_LZW, 0, 0, 0, false, false, false, ColourMap::kWhole,
       PLANARCONFIG_CONTIG, true},
      {"cmyk-lzw", 4, 8, 5, COMPRESSION_LZW, 0, 0, 0, true, false, false},
      {"lab", 3, 8, 8, COMPRESSION_NONE, 0, 0, 0, false, false, false},
  };
  TIFFSetWarningHandler(nullptr);
  // The page reader's seeds, and LoadBitmap's decoder's and the header
  // reader's too.
  for (const char *target : {"fuzz_tiff", "fuzz_decoders", "fuzz_image_header"}) {
    std::string dir = root + "/" + target;
    // libtiff opens these files itself and does not make directories, so this cannot be left to
    // `Write`.
    mkdir(dir.c_str(), 0755);
    for (const TiffKind &k : kinds) {
      // libtiff's mode letters: "b" or "l" sets the file's byte order and "8" makes it a BigTIFF,
      // so "wb8" would be a big-endian BigTIFF.
      std::string mode = std::string("w") + (k.bigEndian ? "b" : "l") + (k.bigTiff ? "8" : "");
      TIFF *t = TIFFOpen((dir + "/" + k.name + ".tif").c_str(), mode.c_str());
      // A palette page's rows of 8 bytes or more: narrower ones are refused.
      uint32_t width = k.photometric == PHOTOMETRIC_PALETTE ? 71 : 19;
      if (t == nullptr || !WriteTiffPage(t, k, width, 7)) std::exit(1);
      TIFFClose(t);
    }
    TIFF *t = TIFFOpen((dir + "/three-pages.tif").c_str(), "w");
    TiffKind thumb = kinds[3];
    thumb.reduced = true;
    // Four directories, the second marked as a reduced image: three pages and a thumbnail. The
    // last page is 8 pixels wide at eight bits, which gives its palette rows the 8 bytes they
    // need. Byte order and format come from the mode "w" and not from the kinds' own flags.
    if (t == nullptr || !WriteTiffPage(t, kinds[0], 33, 9) || !WriteTiffPage(t, thumb, 5, 3) ||
        !WriteTiffPage(t, kinds[7], 8, 8) || !WriteTiffPage(t, kinds[5], 8, 4))
      std::exit(1);
    TIFFClose(t);
    // One uncompressed strip of 19,200 bytes, which libtiff splits into
    // strips of its own unless told not to.
    TiffKind large = kinds[9];
    large.bigTiff = false;
    // As many rows as the picture has, so that 160 * 120 bytes make a single strip.
    large.rowsPerStrip = 120;
    t = TIFFOpen((dir + "/gray-one-strip-of-19200-bytes.tif").c_str(), "w");
    if (t == nullptr || !WriteTiffPage(t, large, 160, 120)) std::exit(1);
    TIFFClose(t);
  }
}

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: make_fuzz_seeds OUTDIR\n", stderr);
    return 2;
  }
  root = argv[1];
  // Makes the last level of the path only, so the directory above it has to exist.
  mkdir(root.c_str(), 0755);
  // Kept in variables because they are used twice: as bare segments for the header parts here, and
  // inside whole JPEG files in WriteFileSeeds.
  std::vector<std::pair<std::string, Bytes>> exif = ExifSeeds();
  std::vector<std::pair<std::string, Bytes>> photoshop = PhotoshopSeeds();
  for (const auto &e : exif) Write("fuzz_header_parts", e.first, e.second);
  for (const auto &p : photoshop) Write("fuzz_header_parts", p.first, p.second);
  WriteFileSeeds(exif, photoshop);
  WriteDecoderSeeds();
  WriteNameSeeds();
  WriteDeflateSeeds();
  WriteTiffSeeds();
  WriteZipWriterSeeds();
  return 0;
}
