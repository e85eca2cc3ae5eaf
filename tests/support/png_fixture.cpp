/*
 * Encodes PNG data in two ways. MakePng checks the pixel buffer, lets libpng write through a
 * temporary file and reads the bytes back. The chunk helpers instead join lengths, types, bodies
 * and CRCs by hand, without passing the settings through libpng.
 */
#include "png_fixture.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <csetjmp>
#include <cstdio>

namespace {

// Samples per pixel; gray and palette pixels fall to the default of one.
int Channels(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB:        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:  return 4;
    default:                        return 1;
  }
}

void WriteHeader(png_structp png, png_infop info, const PngSpec &s) {
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.bitDepth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty())
    png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.alpha.empty())
    png_set_tRNS(png, info, s.alpha.data(), int(s.alpha.size()), NULL);
  if (s.pixelsPerMetre)
    png_set_pHYs(png, info, s.pixelsPerMetre, s.pixelsPerMetreY ? s.pixelsPerMetreY : s.pixelsPerMetre,
                 s.physUnit);
  png_write_info(png, info);
}

// No object with a destructor in this frame: libpng's errors leave by longjmp.
bool Encode(const PngSpec &s, png_bytep *rows, FILE *file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  // libpng errors raised further down, WriteHeader's included, jump back here, so this one branch
  // frees both structs.
  if (info == NULL || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  WriteHeader(png, info, s);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::string ReadBack(FILE *file) {
  std::string bytes;
  // Encoding left the position at the end, and a stream must be repositioned between writing and
  // reading.
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  return bytes;
}

void PutBig32(std::string &out, uint32_t v) {
  // Most significant byte first: 258 becomes 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
}

}  // namespace

std::string PngSignature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

std::string PngChunk(const std::string &type, const std::string &body) {
  std::string out;
  PutBig32(out, uint32_t(body.size()));
  // The CRC covers the type and body but not the length, which counts the body alone.
  std::string typed = type + body;
  out += typed;
  PutBig32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(typed.data()), uInt(typed.size()))));
  return out;
}

std::string IhdrBody(uint32_t width, uint32_t height, int bitDepth, int colourType, int interlace,
                     int compression, int filter) {
  std::string out;
  PutBig32(out, width);
  PutBig32(out, height);
  // IHDR stores compression and filter ahead of interlace, unlike the parameter order.
  for (int v : {bitDepth, colourType, compression, filter, interlace}) out.push_back(char(v));
  return out;
}

std::string PhysBody(uint32_t x, uint32_t y, int unit) {
  std::string out;
  PutBig32(out, x);
  PutBig32(out, y);
  out.push_back(char(unit));
  return out;
}

size_t PngSpec::RowBytes() const {
  // Rounds up to whole bytes: 10 one-bit gray pixels give (10 + 7) / 8 = 2.
  return (size_t(width) * Channels(colourType) * bitDepth + 7) / 8;
}

std::string MakePng(const PngSpec &spec) {
  // libpng takes bare row pointers and cannot see where the buffer ends, so a short one has to be
  // caught here.
  if (spec.pixels.size() != spec.RowBytes() * size_t(spec.height)) {
    ADD_FAILURE() << "PngSpec.pixels holds " << spec.pixels.size() << " bytes, not "
                  << spec.RowBytes() * spec.height;
    return std::string();
  }
  std::vector<png_bytep> rows;
  for (int y = 0; y < spec.height; y++)
    rows.push_back(const_cast<png_bytep>(spec.pixels.data()) + y * spec.RowBytes());
  FILE *file = std::tmpfile();
  bool ok = file != NULL && Encode(spec, rows.data(), file);
  std::string bytes = ok ? ReadBack(file) : std::string();
  if (file != NULL) std::fclose(file);
  if (!ok) ADD_FAILURE() << "libpng refused the PngSpec";
  return bytes;
}
