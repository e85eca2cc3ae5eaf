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
  png_bytep *rows;       // where libpng writes each row
  unsigned char *image;  // rows with alpha, before they go over white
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

// Sets libpng's transforms and gives the pixel type of the rows it will hand out.
uint32_t Transform(png_structp png, png_infop info) {
  int colour = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  png_set_interlace_handling(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth == 1) return kPixelBW;  // the file's bit order is ours
  if (depth == 16) png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_set_packing(png);  // an index byte a pixel
    return kPixelIndexed;
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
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

void FlattenAlpha(const PngReader *r, unsigned channels) {
  const BitmapData *b = r->record;
  unsigned colours = channels - 1;
  for (uint32_t y = 0; y < b->height; y++) {
    const unsigned char *in = r->rows[y];
    unsigned char *out = b->pixels + size_t(y) * b->stride;
    for (uint32_t x = 0; x < b->width; x++, in += channels)
      for (unsigned c = 0; c < colours; c++) *out++ = OverWhite(in[c], in[colours]);
  }
}

// Rows with alpha are read aside and flattened; all others straight into the record.
void ReadImage(PngReader *r) {
  BitmapData *b = r->record;
  unsigned channels = png_get_channels(r->png, r->info);
  size_t rowBytes = png_get_rowbytes(r->png, r->info);
  bool alpha = channels == 2 || channels == 4;
  if (!alpha && rowBytes > b->stride) png_error(r->png, "unexpected row size");
  r->rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * b->height));
  if (alpha) r->image = static_cast<unsigned char *>(std::malloc(rowBytes * b->height));
  if (r->rows == NULL || (alpha && r->image == NULL)) png_error(r->png, "out of memory");
  for (uint32_t y = 0; y < b->height; y++)
    r->rows[y] = alpha ? r->image + size_t(y) * rowBytes : b->pixels + size_t(y) * b->stride;
  png_read_image(r->png, r->rows);
  if (alpha) FlattenAlpha(r, channels);
}

// The recovery point: libpng's errors come back here by longjmp, so this
// frame holds nothing with a destructor; what must outlive it is in `r`.
bool Decode(PngReader *r, FILE *file) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_init_io(r->png, file);
  png_read_info(r->png, r->info);
  uint32_t pixelType = Transform(r->png, r->info);
  png_read_update_info(r->png, r->info);
  r->record = NewBitmapRecord(png_get_image_width(r->png, r->info),
                              png_get_image_height(r->png, r->info), pixelType);
  if (r->record == NULL) png_error(r->png, "out of memory");
  if (pixelType == kPixelIndexed) CopyPalette(r->png, r->info, &r->record->palette);
  ReadImage(r);
  png_read_end(r->png, NULL);  // a file cut after the pixels is damaged too
  return true;
}

bool Start(PngReader *r) {
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, PngFail, PngWarn);
  if (r->png != NULL) r->info = png_create_info_struct(r->png);
  if (r->info != NULL) return true;
  std::snprintf(r->message, r->size, "out of memory");
  return false;
}

}  // namespace

BitmapData *DecodePng(FILE *file, char *message, size_t size) {
  PngReader r;
  std::memset(&r, 0, sizeof r);
  r.message = message;
  r.size = size;
  bool decoded = Start(&r) && Decode(&r, file);
  png_destroy_read_struct(&r.png, &r.info, NULL);
  std::free(r.rows);
  std::free(r.image);
  if (!decoded && r.record != NULL) {
    ReleaseBitmapData(r.record);
    r.record = NULL;
  }
  return r.record;
}
