// TIFF files into bitmap records with libtiff, the first full-size image:
// bilevel as black and white, gray as gray, palettes as indexed, as for PNG;
// every other kind (RGB, YCbCr, CMYK, alpha) through libtiff's RGBA reading
// as RGB over white. Pixels as stored: like the other loaders, no
// orientation is applied.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/image_file.h"
#include "pictures/tiff_decode.h"
#include "pictures/tiff_header.h"
#include "pictures/tiff_library.h"
#include "platform/platform.h"

namespace {

struct Facts {
  uint32_t width = 0, height = 0;
  uint16_t samples = 1, bits = 1, photometric = 0;
};

// Samples read row by row where their size is one the rows below unpack;
// every other kind through libtiff's RGBA reading.
uint32_t PixelTypeOf(const Facts &f) {
  bool gray = f.photometric == PHOTOMETRIC_MINISWHITE || f.photometric == PHOTOMETRIC_MINISBLACK;
  bool small = f.bits == 1 || f.bits == 2 || f.bits == 4 || f.bits == 8;
  if (f.samples == 1 && gray && f.bits == 1) return kPixelBW;
  if (f.samples == 1 && gray && (small || f.bits == 16)) return kPixelGray;
  if (f.samples == 1 && f.photometric == PHOTOMETRIC_PALETTE && small) return kPixelIndexed;
  return kPixelRGB;
}

uint32_t SampleAt(const unsigned char *row, uint32_t i, uint16_t bits) {
  if (bits == 8) return row[i];
  if (bits == 16) {
    uint16_t v;
    std::memcpy(&v, row + 2 * size_t(i), 2);  // native order, as libtiff hands it out
    return v >> 8;
  }
  size_t bit = size_t(i) * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Rows read one by one: one bit, one byte or one index a pixel.
bool ReadScanlines(const TiffFunctions &lib, TIFF *t, const Facts &f, BitmapData *b, char *message, size_t size) {
  std::vector<unsigned char> line(size_t(lib.TIFFScanlineSize(t)));
  bool white = f.photometric == PHOTOMETRIC_MINISWHITE;
  for (uint32_t y = 0; y < f.height; y++) {
    if (lib.TIFFReadScanline(t, line.data(), y, 0) < 0) {
      std::snprintf(message, size, "the TIFF picture's row %u cannot be decoded", unsigned(y));
      return false;
    }
    unsigned char *row = b->pixels + size_t(y) * b->stride;
    std::memset(row, 0, b->stride);
    if (b->pixelType == kPixelBW) {
      size_t bytes = (size_t(f.width) + 7) / 8;
      for (size_t i = 0; i < bytes; i++) row[i] = white ? (unsigned char)~line[i] : line[i];
      if (f.width % 8) row[bytes - 1] &= (unsigned char)(0xFF << (8 - f.width % 8));
      continue;
    }
    uint32_t most = (1u << (f.bits > 8 ? 8 : f.bits)) - 1;
    for (uint32_t x = 0; x < f.width; x++) {
      uint32_t v = SampleAt(line.data(), x, f.bits);
      if (b->pixelType == kPixelGray) {
        v = v * 255 / most;
        row[x] = (unsigned char)(white ? 255 - v : v);
      } else {
        row[x] = (unsigned char)v;
      }
    }
  }
  return true;
}

// The colours as libtiff's own RGBA reading takes them, as the page does.
void CopyColourMap(const TiffFunctions &lib, TIFF *t, const Facts &f, BitmapPalette *p) {
  uint16_t *red, *green, *blue;
  if (!lib.TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) return;
  p->count = 1u << f.bits;
  uint16_t largest = 0;
  for (uint32_t i = 0; i < p->count; i++)
    largest = std::max({largest, red[i], green[i], blue[i]});
  unsigned shift = TiffColourMapShift(largest);
  for (uint32_t i = 0; i < p->count; i++) {
    p->entries[i].bytes[0] = (unsigned char)(red[i] >> shift);
    p->entries[i].bytes[1] = (unsigned char)(green[i] >> shift);
    p->entries[i].bytes[2] = (unsigned char)(blue[i] >> shift);
  }
}

// The most rows libtiff's RGBA reading decodes at once: 4 bytes a pixel.
const size_t kRgbaBlock = size_t(64) << 20;

// libtiff's RGBA pixels are premultiplied by their alpha: over white each
// colour gains what the alpha leaves.
bool ReadRgba(const TiffFunctions &lib, TIFF *t, const Facts &f, BitmapData *b, char *message, size_t size) {
  char why[1024] = "";
  TIFFRGBAImage image;
  if (!lib.TIFFRGBAImageOK(t, why) || !lib.TIFFRGBAImageBegin(&image, t, 0, why)) {
    std::snprintf(message, size, "a TIFF picture libtiff cannot read: %s", why);
    return false;
  }
  image.req_orientation = image.orientation;  // rows as stored
  uint32_t rows = uint32_t(std::max<size_t>(1, kRgbaBlock / (size_t(f.width) * 4)));
  std::vector<uint32_t> raster(size_t(f.width) * std::min(rows, f.height));
  bool ok = true;
  for (uint32_t y = 0; ok && y < f.height; y += rows) {
    uint32_t n = std::min(rows, f.height - y);
    image.row_offset = int(y);
    ok = lib.TIFFRGBAImageGet(&image, raster.data(), f.width, n) != 0;
    for (uint32_t k = 0; ok && k < n; k++) {
      unsigned char *row = b->pixels + size_t(y + k) * b->stride;
      std::memset(row, 0, b->stride);
      for (uint32_t x = 0; x < f.width; x++) {
        uint32_t p = raster[size_t(k) * f.width + x];
        unsigned rest = 255 - TIFFGetA(p);
        row[3 * x] = (unsigned char)std::min(255u, TIFFGetR(p) + rest);
        row[3 * x + 1] = (unsigned char)std::min(255u, TIFFGetG(p) + rest);
        row[3 * x + 2] = (unsigned char)std::min(255u, TIFFGetB(p) + rest);
      }
    }
  }
  lib.TIFFRGBAImageEnd(&image);
  if (!ok) std::snprintf(message, size, "the TIFF picture cannot be decoded");
  return ok;
}

// The first image that is not a reduced-resolution copy, found by the page
// reader's own walk: libtiff ignores the old SubfileType tag.
bool FirstPage(const TiffFunctions &lib, TIFF *t, FILE *file, char *message, size_t size) {
  TiffInput in;
  in.file = file;
  uint64_t ifd = 0;
  std::string reason = "can't read the TIFF file";
  if (platform::FileSize(file, &in.size) && FindFirstTiffPage(in, &ifd, &reason) &&
      lib.TIFFSetSubDirectory(t, ifd))
    return true;
  std::snprintf(message, size, "%s", reason.c_str());
  return false;
}

// *again when the page needs libtiff's RGBA reading of tiles, which needs
// the file mapped (pictures/tiff_decode.h) and `unmapped` says it is not.
BitmapData *Decode(const TiffFunctions &lib, TIFF *t, FILE *file, char *message, size_t size, bool unmapped, bool *again) {
  Facts f;
  if (!FirstPage(lib, t, file, message, size)) return nullptr;
  if (!lib.TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.width) ||
      !lib.TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.height)) {
    std::snprintf(message, size, "a TIFF file libtiff cannot read");
    return nullptr;
  }
  lib.TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
  lib.TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &f.bits);
  lib.TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &f.photometric);
  uint32_t pixelType = PixelTypeOf(f);
  if (unmapped && pixelType == kPixelRGB && lib.TIFFIsTiled(t)) {
    *again = true;
    return nullptr;
  }
  if (!PictureFits(f.width, f.height, pixelType, message, size)) return nullptr;
  BitmapData *b = NewBitmapRecord(f.width, f.height, pixelType);
  if (b == nullptr) {
    std::snprintf(message, size, "out of memory");
    return nullptr;
  }
  if (pixelType == kPixelIndexed) CopyColourMap(lib, t, f, &b->palette);
  bool ok = false;
  try {
    ok = pixelType == kPixelRGB ? ReadRgba(lib, t, f, b, message, size)
                                : ReadScanlines(lib, t, f, b, message, size);
  } catch (...) {  // no exception may reach the script engine
    std::snprintf(message, size, "out of memory");
  }
  if (ok) return b;
  ReleaseBitmapData(b);
  return nullptr;
}

}  // namespace

BitmapData *DecodeTiff(FILE *file, char *message, size_t size) {
  const TiffFunctions *tiff = nullptr;
  try {  // no exception may reach the script engine
    std::string reason;
    if (!(tiff = Libtiff(&reason))) std::snprintf(message, size, "%s", reason.c_str());
  } catch (...) {
    std::snprintf(message, size, "out of memory");
  }
  if (!tiff) return nullptr;
  const TiffFunctions &lib = *tiff;
  for (bool mapped : {false, true}) {
    // libtiff sizes a strip's buffer from the file's own tags, so a few
    // hundred bytes can ask it for gigabytes: no one buffer may pass the
    // largest picture this program takes.
    TIFF *t = OpenTiff(lib, file, kMaxPixelBytes, nullptr, mapped);
    if (t == nullptr) {
      std::snprintf(message, size, "a TIFF file libtiff cannot read");
      return nullptr;
    }
    bool again = false;
    BitmapData *b = Decode(lib, t, file, message, size, !mapped, &again);
    lib.TIFFClose(t);
    if (!again) return b;
  }
  return nullptr;
}
