// PNG files into bitmap records with libpng: colour as RGB, gray as gray,
// palettes as indexed, 1-bit gray as black and white; alpha over white.
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "host/image_file.h"

namespace {

struct PngReader {
  png_structp png;
  png_infop info;
  BitmapData *record;
  unsigned char *row;  // a row with alpha, before it goes over white
  char *message;
  size_t size;
};

void PngFail(png_structp png, png_const_charp text) {
  PngReader *r = static_cast<PngReader *>(png_get_error_ptr(png));
  std::snprintf(r->message, r->size, "%s", text);
  png_longjmp(png, 1);
}

// Trouble in ancillary chunks leaves the picture whole.
void PngWarn(png_structp, png_const_charp) {}

unsigned char OverWhite(unsigned value, unsigned alpha) {
  return static_cast<unsigned char>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Sets libpng's transforms and gives the pixel type of the rows it will hand
// out; `alpha` says whether those rows still carry alpha.
uint32_t Transform(png_structp png, png_infop info, bool *alpha) {
  int colour = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  *alpha = false;
  if (colour == PNG_COLOR_TYPE_GRAY && depth == 1) return kPixelBW;  // the file's bit order is ours
  if (depth == 16) png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_set_packing(png);  // an index byte a pixel
    return kPixelIndexed;
  }
  *alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0;
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    *alpha = true;
  }
  if (colour & PNG_COLOR_MASK_COLOR) return kPixelRGB;
  png_set_expand_gray_1_2_4_to_8(png);
  return kPixelGray;
}

// Transparent entries go over white like the alpha of other images.
void CopyPalette(png_structp png, png_infop info, BitmapPalette *out) {
  png_colorp colours = NULL;
  int count = 0, transparent = 0;
  png_bytep alpha = NULL;
  if (!png_get_PLTE(png, info, &colours, &count)) return;
  if (!png_get_tRNS(png, info, &alpha, &transparent, NULL)) transparent = 0;
  out->count = uint32_t(count);
  for (int i = 0; i < count && i < int(kPaletteCapacity); i++) {
    unsigned a = i < transparent ? alpha[i] : 255;
    out->entries[i].bytes[0] = OverWhite(colours[i].red, a);
    out->entries[i].bytes[1] = OverWhite(colours[i].green, a);
    out->entries[i].bytes[2] = OverWhite(colours[i].blue, a);
  }
}

// Where the pixels of one pass lie in the picture: every dx-th column from
// x0 in every dy-th row from y0. A file without interlacing has one pass.
struct Pass {
  uint32_t x0, dx, y0, dy;
};

Pass PassGrid(int pass, int passes) {
  if (passes == 1) return Pass{0, 1, 0, 1};
  return Pass{uint32_t(PNG_PASS_START_COL(pass)), uint32_t(1) << PNG_PASS_COL_SHIFT(pass),
              uint32_t(PNG_PASS_START_ROW(pass)), uint32_t(1) << PNG_PASS_ROW_SHIFT(pass)};
}

// How many of start, start + step, ... lie below `size`.
uint32_t Steps(uint32_t size, uint32_t start, uint32_t step) {
  return size > start ? (size - start - 1) / step + 1 : 0;
}

// libpng skips a pass that holds no pixel, so a row is written first in the
// first pass with pixels in it. Then it is cleared whole: its padding, and
// the spare bits of its last byte that libpng keeps, take part in IsEqual.
bool FirstPassOfRow(int pass, int passes, uint32_t y, uint32_t width) {
  for (int p = 0; p <= pass; p++) {
    Pass g = PassGrid(p, passes);
    if (y >= g.y0 && (y - g.y0) % g.dy == 0 && Steps(width, g.x0, g.dx) > 0) return p == pass;
  }
  return false;
}

unsigned char *RowOf(const BitmapData *b, uint32_t y) {
  return b->pixels + size_t(y) * b->stride;
}

// libpng puts each pass's pixels into the record's rows itself.
void ReadRows(PngReader *r, int passes) {
  BitmapData *b = r->record;
  if (png_get_rowbytes(r->png, r->info) > b->stride) png_error(r->png, "unexpected row size");
  for (int pass = 0; pass < passes; pass++)
    for (uint32_t y = 0; y < b->height; y++) {
      if (FirstPassOfRow(pass, passes, y, b->width)) std::memset(RowOf(b, y), 0, b->stride);
      png_read_row(r->png, RowOf(b, y), NULL);
    }
}

void FlattenRow(const unsigned char *in, uint32_t count, unsigned channels,
                unsigned char *out, size_t step) {
  unsigned colours = channels - 1;
  for (uint32_t i = 0; i < count; i++, in += channels, out += step)
    for (unsigned c = 0; c < colours; c++) out[c] = OverWhite(in[c], in[colours]);
}

// Rows with alpha come as the file holds them, pass by pass, and their pixels
// go over white straight into place: libpng's own placing would need the
// whole picture aside, alpha and all.
void ReadAlphaRows(PngReader *r, int passes) {
  BitmapData *b = r->record;
  unsigned channels = png_get_channels(r->png, r->info), colours = channels - 1;
  size_t rowBytes = png_get_rowbytes(r->png, r->info);
  if (colours * 8 != BitsPerPixel(b->pixelType) || rowBytes != size_t(b->width) * channels)
    png_error(r->png, "unexpected row size");
  r->row = static_cast<unsigned char *>(std::malloc(rowBytes));
  if (r->row == NULL) png_error(r->png, "out of memory");
  for (int pass = 0; pass < passes; pass++) {
    Pass g = PassGrid(pass, passes);
    uint32_t columns = Steps(b->width, g.x0, g.dx), rows = Steps(b->height, g.y0, g.dy);
    if (columns == 0) continue;  // libpng skips the pass
    for (uint32_t i = 0; i < rows; i++) {
      uint32_t y = g.y0 + i * g.dy;
      if (FirstPassOfRow(pass, passes, y, b->width)) std::memset(RowOf(b, y), 0, b->stride);
      png_read_row(r->png, r->row, NULL);
      FlattenRow(r->row, columns, channels, RowOf(b, y) + size_t(g.x0) * colours,
                 size_t(g.dx) * colours);
    }
  }
}

// The recovery point: libpng's errors come back here by longjmp, so this
// frame holds nothing with a destructor; what must outlive it is in `r`.
bool Decode(PngReader *r, FILE *file) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_init_io(r->png, file);
  png_read_info(r->png, r->info);
  bool alpha = false;
  uint32_t pixelType = Transform(r->png, r->info, &alpha);
  uint32_t width = png_get_image_width(r->png, r->info);
  uint32_t height = png_get_image_height(r->png, r->info);
  // Before libpng's row buffers, which grow with the width, and the record.
  if (!PictureFits(width, height, pixelType, r->message, r->size)) return false;
  bool interlaced = png_get_interlace_type(r->png, r->info) == PNG_INTERLACE_ADAM7;
  int passes = interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
  if (!alpha) png_set_interlace_handling(r->png);  // rows with alpha are placed here
  png_read_update_info(r->png, r->info);
  r->record = NewBitmapRecord(width, height, pixelType);
  if (r->record == NULL) png_error(r->png, "out of memory");
  if (pixelType == kPixelIndexed) CopyPalette(r->png, r->info, &r->record->palette);
  if (alpha)
    ReadAlphaRows(r, passes);
  else
    ReadRows(r, passes);
  png_read_end(r->png, NULL);  // a file cut after the pixels is damaged too
  return true;
}

bool Start(PngReader *r) {
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, PngFail, PngWarn);
  if (r->png != NULL) r->info = png_create_info_struct(r->png);
  if (r->info == NULL) {
    std::snprintf(r->message, r->size, "out of memory");
    return false;
  }
  // PictureFits is the one judge of the size, with a message of its own.
  png_set_user_limits(r->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  return true;
}

}  // namespace

BitmapData *DecodePng(FILE *file, char *message, size_t size) {
  PngReader r;
  std::memset(&r, 0, sizeof r);
  r.message = message;
  r.size = size;
  bool decoded = Start(&r) && Decode(&r, file);
  png_destroy_read_struct(&r.png, &r.info, NULL);
  std::free(r.row);
  if (!decoded && r.record != NULL) {
    ReleaseBitmapData(r.record);
    r.record = NULL;
  }
  return r.record;
}
