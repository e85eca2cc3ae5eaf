// TIFF pages decoded by libtiff; see tiff_decode.h. The samples keep their
// values wherever PNG has their form: gray, gray and alpha, RGB, RGBA and
// palette pages of the depths PNG takes, whatever their tiling, planes,
// predictor, fill order or compression, and CMYK for the CMYK TIFF. Only
// what PNG cannot say changes, and the facts say so: min-is-white gray is
// turned to min-is-black (exactly, each value v becoming max - v), signed
// samples are offset by half their range (exactly), associated alpha is
// divided out, and every other colour space (YCbCr outside JPEG, CIE L*a*b*,
// other inks) goes through libtiff's own conversion to 8-bit sRGB.
#include "pictures/tiff_decode.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pictures/decode_support.h"
#include "pictures/tiff_library.h"
#include "platform/platform.h"

namespace {

struct Handle {
  FILE *file;
  uint64_t at;  // where the file is: stdio's own telling is 32 bits on Windows
  uint64_t mapLimit;  // 0: not mapped; else the largest file read whole to map it
  unsigned char *map;
};

tmsize_t ReadProc(thandle_t h, void *out, tmsize_t n) {
  Handle *d = static_cast<Handle *>(h);
  size_t got = std::fread(out, 1, size_t(n), d->file);
  d->at += got;
  return tmsize_t(got);
}
tmsize_t WriteProc(thandle_t, void *, tmsize_t) { return 0; }
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  Handle *d = static_cast<Handle *>(h);
  uint64_t at = offset;
  if (whence == SEEK_END) {
    if (!platform::FileSize(d->file, &at)) return toff_t(-1);
    at += offset;
  } else if (whence == SEEK_CUR) {
    at = d->at + offset;
  }
  if (!platform::SeekFile(d->file, at)) return toff_t(-1);
  d->at = at;
  return toff_t(at);
}
int CloseProc(thandle_t h) {
  Handle *d = static_cast<Handle *>(h);
  std::free(d->map);
  delete d;
  return 0;
}
toff_t SizeProc(thandle_t h) {
  uint64_t size = 0;
  platform::FileSize(static_cast<Handle *>(h)->file, &size);
  return toff_t(size);
}
// libtiff 4.5's RGBA reading of tiled pages fails unless the file is
// mapped ("Invalid tile byte count"): where it is asked for, the file is
// read whole into memory and handed out as its map.
int MapProc(thandle_t h, void **base, toff_t *size) {
  Handle *d = static_cast<Handle *>(h);
  uint64_t n = 0;
  if (d->mapLimit == 0 || !platform::FileSize(d->file, &n) || n == 0 || n > d->mapLimit) return 0;
  d->map = static_cast<unsigned char *>(std::malloc(size_t(n)));
  if (!d->map || !platform::ReadAt(d->file, 0, d->map, size_t(n)) || !platform::SeekFile(d->file, d->at)) {
    std::free(d->map);
    d->map = nullptr;
    return 0;
  }
  *base = d->map;
  *size = toff_t(n);
  return 1;
}
void UnmapProc(thandle_t h, void *, toff_t) {
  Handle *d = static_cast<Handle *>(h);
  std::free(d->map);
  d->map = nullptr;
}

// Per handle, so that no message reaches stderr and threads do not share a
// handler: the first error is kept as the reason.
int KeepError(TIFF *, void *data, const char *, const char *format, va_list ap) {
  std::string *error = static_cast<std::string *>(data);
  if (error && error->empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, ap);
    // libtiff's messages may run over lines: a reason is one.
    for (char *c = text; *c; c++)
      if (*c == '\n' || *c == '\r' || *c == '\t') *c = ' ';
    try {
      error->assign(text);
      size_t at;
      while ((at = error->find("  ")) != std::string::npos) error->erase(at, 1);
    } catch (...) {
    }
  }
  return 1;
}
int DropWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

bool Refuse(std::string *reason, const std::string &text) {
  *reason = text;
  return false;
}

// How a page's samples become a PNG's.
struct Plan {
  DecodedFacts facts;
  uint16_t samples = 1, bits = 1, planar = 1, photometric = 0, sampleFormat = 1;
  uint16_t colours = 1;  // samples a pixel that are kept: colours, and alpha
  bool rgba = false;     // through libtiff's RGBA conversion
  bool invert = false;   // min-is-white
  bool associated = false;
  uint32_t width = 0, height = 0;
};

bool Small(uint16_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

bool Describe(const TiffFunctions &lib, TIFF *t, Plan *p, std::string *reason) {
  uint16_t compression = 1, inkSet = 1, extraCount = 0;
  uint16_t *extras = nullptr;
  if (!lib.TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p->width) || !lib.TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p->height) ||
      !lib.TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p->photometric))
    return Refuse(reason, "a TIFF page libtiff cannot read");
  lib.TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p->samples);
  lib.TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p->bits);
  lib.TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &p->planar);
  lib.TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &p->sampleFormat);
  lib.TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  lib.TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkSet);
  lib.TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extras);
  if (!lib.TIFFIsCODECConfigured(compression))
    return Refuse(reason, "TIFF compression " + std::to_string(compression) + ", which libtiff here does not decode");
  DecodedFacts &f = p->facts;
  f.kind = SourceKind::kTiff;
  f.width = p->width;
  f.height = p->height;
  f.lossy = compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG;
  uint16_t colours = 0;
  SampleLayout layout = SampleLayout::kGray;
  switch (p->photometric) {
    case PHOTOMETRIC_MINISWHITE: case PHOTOMETRIC_MINISBLACK: colours = 1; break;
    case PHOTOMETRIC_RGB: colours = 3, layout = SampleLayout::kRgb; break;
    case PHOTOMETRIC_PALETTE: colours = 1, layout = SampleLayout::kPalette; break;
    case PHOTOMETRIC_SEPARATED:
      if (inkSet == INKSET_CMYK) colours = 4, layout = SampleLayout::kCmyk;
      break;
    default: break;
  }
  bool alpha = colours > 0 && p->samples > colours && extraCount > 0 &&
               (extras[0] == EXTRASAMPLE_ASSOCALPHA || extras[0] == EXTRASAMPLE_UNASSALPHA);
  bool integer = p->sampleFormat == SAMPLEFORMAT_UINT || p->sampleFormat == SAMPLEFORMAT_INT;
  bool fits = colours > 0 && p->samples >= colours && integer &&
              (p->photometric != PHOTOMETRIC_PALETTE || p->sampleFormat == SAMPLEFORMAT_UINT);
  if (fits && layout == SampleLayout::kGray && alpha) layout = SampleLayout::kGrayAlpha;
  if (fits && layout == SampleLayout::kRgb && alpha) layout = SampleLayout::kRgba;
  if (fits && layout == SampleLayout::kCmyk && alpha) fits = false;  // no CMYK form keeps alpha
  bool depth = layout == SampleLayout::kPalette ? Small(p->bits)
               : layout == SampleLayout::kGray  ? Small(p->bits) || p->bits == 16
                                                : p->bits == 8 || p->bits == 16;
  if (fits && depth) {
    p->colours = uint16_t(colours + (alpha ? 1 : 0));
    p->invert = p->photometric == PHOTOMETRIC_MINISWHITE;
    p->associated = alpha && extras[0] == EXTRASAMPLE_ASSOCALPHA;
    f.layout = layout;
    f.bitDepth = p->bits;
    f.converted = p->associated;
    return true;
  }
  // No PNG form: libtiff's conversion to 8-bit RGB, with alpha where there is one.
  char why[1024] = "";
  if (!integer) return Refuse(reason, "TIFF samples of sample format " + std::to_string(p->sampleFormat) + ", which no PNG holds");
  if (!lib.TIFFRGBAImageOK(t, why)) return Refuse(reason, std::string("a TIFF page libtiff cannot convert: ") + why);
  p->rgba = true;
  p->colours = extraCount > 0 ? 4 : 3;
  f.layout = extraCount > 0 ? SampleLayout::kRgba : SampleLayout::kRgb;
  f.bitDepth = 8;
  f.converted = true;
  return true;
}

bool Open(const TiffFunctions &lib, FILE *file, uint64_t ifd, uint64_t maxAllocation, std::string *error, TIFF **t,
          std::string *reason, bool mapped = false) {
  *t = OpenTiff(lib, file, maxAllocation, error, mapped);
  if (!*t) return Refuse(reason, error->empty() ? "a TIFF file libtiff cannot read" : "libtiff: " + *error);
  if (!lib.TIFFSetSubDirectory(*t, ifd)) {
    lib.TIFFClose(*t);
    *t = nullptr;
    return Refuse(reason, "a TIFF page libtiff cannot read");
  }
  return true;
}

// ---- samples as PNG rows

// A decoded strip or tile: `rows` rows of `width` pixels from (x0, y0), of
// one plane (`plane` >= 0) or all samples (-1), `rowBytes` apart.
void Place(const Plan &p, DecodedPicture *out, const unsigned char *chunk, size_t rowBytes,
           uint32_t x0, uint32_t y0, uint32_t width, uint32_t rows, int plane) {
  size_t bps = p.bits >= 8 ? p.bits / 8 : 0;
  uint32_t w = std::min(width, p.width - x0);
  for (uint32_t r = 0; r < rows && y0 + r < p.height; r++) {
    const unsigned char *from = chunk + size_t(r) * rowBytes;
    unsigned char *to = out->samples.data() + size_t(y0 + r) * out->stride;
    if (bps == 0) {  // one sample a pixel, packed: tiles start on whole bytes
      size_t at = size_t(x0) * p.bits / 8, n = (size_t(w) * p.bits + 7) / 8;
      std::memcpy(to + at, from, n);
    } else if (plane < 0 && p.colours == p.samples) {
      std::memcpy(to + size_t(x0) * p.colours * bps, from, size_t(w) * p.colours * bps);
    } else if (plane < 0) {
      for (uint32_t x = 0; x < w; x++)
        std::memcpy(to + (size_t(x0 + x) * p.colours) * bps, from + size_t(x) * p.samples * bps, p.colours * bps);
    } else if (plane < p.colours) {
      for (uint32_t x = 0; x < w; x++)
        std::memcpy(to + (size_t(x0 + x) * p.colours + size_t(plane)) * bps, from + size_t(x) * bps, bps);
    }
  }
}

bool ReadChunks(const TiffFunctions &lib, TIFF *t, const Plan &p, DecodedPicture *out, std::string *reason) {
  int planes = p.planar == PLANARCONFIG_SEPARATE ? p.samples : 1;
  bool tiled = lib.TIFFIsTiled(t) != 0;
  tmsize_t size = tiled ? lib.TIFFTileSize(t) : lib.TIFFStripSize(t);
  if (size <= 0) return Refuse(reason, "a TIFF page libtiff cannot read");
  std::vector<unsigned char> chunk(static_cast<size_t>(size));
  uint32_t cw = p.width, ch = 0;
  if (tiled) {
    lib.TIFFGetField(t, TIFFTAG_TILEWIDTH, &cw);
    lib.TIFFGetField(t, TIFFTAG_TILELENGTH, &ch);
  } else {
    lib.TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &ch);
    ch = std::min(ch, p.height);
  }
  if (cw == 0 || ch == 0) return Refuse(reason, "a TIFF page libtiff cannot read");
  size_t samplesInChunk = planes > 1 ? 1 : p.samples;
  size_t rowBytes = (size_t(cw) * samplesInChunk * p.bits + 7) / 8;
  for (int s = 0; s < planes; s++)
    for (uint32_t y = 0; y < p.height; y += ch)
      for (uint32_t x = 0; x < p.width; x += cw) {
        tmsize_t got = tiled ? lib.TIFFReadEncodedTile(t, lib.TIFFComputeTile(t, x, y, 0, uint16_t(s)), chunk.data(), size)
                             : lib.TIFFReadEncodedStrip(t, lib.TIFFComputeStrip(t, y, uint16_t(s)), chunk.data(), size);
        if (got < 0) return Refuse(reason, "the TIFF page's data cannot be decoded");
        if (got < size) std::memset(chunk.data() + got, 0, size_t(size - got));
        Place(p, out, chunk.data(), rowBytes, x, y, cw, ch, planes > 1 ? s : -1);
        if (!tiled) break;
      }
  return true;
}

// What PNG cannot say, made PNG's: min-is-white inverted, signed values
// offset, 16-bit samples big-endian, associated alpha divided out.
void Finish(const Plan &p, DecodedPicture *out) {
  size_t rowBytes = size_t(RowBytes(p.width, p.facts.layout, p.bits));
  const uint16_t one = 1;
  bool little = *reinterpret_cast<const unsigned char *>(&one) == 1;  // libtiff hands out native order
  for (uint32_t y = 0; y < p.height; y++) {
    unsigned char *row = out->samples.data() + size_t(y) * out->stride;
    if (p.bits == 16 && little)
      for (size_t i = 0; i + 1 < rowBytes; i += 2) std::swap(row[i], row[i + 1]);
    if (p.sampleFormat == SAMPLEFORMAT_INT)
      for (size_t i = 0; i < rowBytes; i += p.bits / 8) row[i] ^= 0x80;  // the top bit of each big-endian sample
    if (p.invert)
      for (size_t i = 0; i < rowBytes; i++) row[i] = (unsigned char)~row[i];
    if (p.associated) {
      size_t bps = p.bits / 8, pixel = p.colours * bps;
      for (size_t at = 0; at < rowBytes; at += pixel) {
        unsigned char *px = row + at;
        uint32_t most = p.bits == 16 ? 65535 : 255;
        uint32_t a = bps == 2 ? uint32_t(px[pixel - 2] << 8 | px[pixel - 1]) : px[pixel - 1];
        for (size_t c = 0; c + 1 < p.colours; c++) {
          uint32_t v = bps == 2 ? uint32_t(px[2 * c] << 8 | px[2 * c + 1]) : px[c];
          v = a == 0 ? 0 : std::min(most, (v * most + a / 2) / a);
          if (bps == 2) px[2 * c] = (unsigned char)(v >> 8), px[2 * c + 1] = (unsigned char)v;
          else px[c] = (unsigned char)v;
        }
      }
    }
    if (p.bits < 8 && (size_t(p.width) * p.bits) % 8)  // the bits past the last pixel, cleared
      row[rowBytes - 1] &= (unsigned char)(0xFF << (8 - (size_t(p.width) * p.bits) % 8));
  }
}

// libtiff's RGBA pixels, premultiplied by alpha: divided out again.
bool ReadRgba(const TiffFunctions &lib, TIFF *t, const Plan &p, DecodedPicture *out, std::string *reason) {
  char why[1024] = "";
  TIFFRGBAImage image;
  if (!lib.TIFFRGBAImageBegin(&image, t, 0, why)) return Refuse(reason, std::string("a TIFF page libtiff cannot convert: ") + why);
  image.req_orientation = image.orientation;  // rows as stored: the page turns them
  const uint32_t kRows = 64;
  std::vector<uint32_t> raster(size_t(p.width) * kRows);
  bool ok = true;
  for (uint32_t y = 0; ok && y < p.height; y += kRows) {
    uint32_t n = std::min(kRows, p.height - y);
    image.row_offset = int(y);
    image.col_offset = 0;
    ok = lib.TIFFRGBAImageGet(&image, raster.data(), p.width, n) != 0;
    for (uint32_t k = 0; ok && k < n; k++) {
      unsigned char *row = out->samples.data() + size_t(y + k) * out->stride;
      for (uint32_t x = 0; x < p.width; x++) {
        uint32_t v = raster[size_t(k) * p.width + x];
        uint32_t c[4] = {TIFFGetR(v), TIFFGetG(v), TIFFGetB(v), TIFFGetA(v)};
        if (p.colours == 4 && c[3] < 255)
          for (int i = 0; i < 3; i++) c[i] = c[3] == 0 ? 0 : std::min(255u, (c[i] * 255 + c[3] / 2) / c[3]);
        for (int i = 0; i < p.colours; i++) row[size_t(x) * p.colours + size_t(i)] = (unsigned char)c[i];
      }
    }
  }
  lib.TIFFRGBAImageEnd(&image);
  return ok || Refuse(reason, "the TIFF page's data cannot be decoded");
}

void ReadPalette(const TiffFunctions &lib, TIFF *t, const Plan &p, DecodedPicture *out) {
  uint16_t *red, *green, *blue;
  if (!lib.TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) return;
  size_t n = size_t(1) << p.bits;
  uint16_t largest = 0;
  for (size_t i = 0; i < n; i++) largest = std::max({largest, red[i], green[i], blue[i]});
  unsigned shift = TiffColourMapShift(largest);  // as libtiff's own reading and the page's container
  for (size_t i = 0; i < n; i++) {
    out->palette.push_back((unsigned char)(red[i] >> shift));
    out->palette.push_back((unsigned char)(green[i] >> shift));
    out->palette.push_back((unsigned char)(blue[i] >> shift));
  }
}

void ReadProfile(const TiffFunctions &lib, TIFF *t, DecodedPicture *out) {
  uint32_t n = 0;
  void *data = nullptr;
  if (lib.TIFFGetField(t, TIFFTAG_ICCPROFILE, &n, &data) && data && n > 0)
    out->icc.assign(static_cast<const char *>(data), n);
}

}  // namespace

const TiffFunctions *Libtiff(std::string *reason) {
  static const CodecLibrary<TiffFunctions> library(TOXPS_TIFF_SONAME, "TIFF");
  return library.Open(reason);
}

TIFF *OpenTiff(const TiffFunctions &lib, FILE *file, uint64_t maxAllocation, std::string *error, bool mapped) {
  TIFFOpenOptions *options = lib.TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  lib.TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(std::min<uint64_t>(maxAllocation, uint64_t(SIZE_MAX / 2))));
  lib.TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, error);
  lib.TIFFOpenOptionsSetWarningHandlerExtR(options, DropWarning, nullptr);
  Handle *h = new Handle{file, 0, mapped ? maxAllocation : 0, nullptr};
  std::rewind(file);
  TIFF *t = lib.TIFFClientOpenExt("picture", mapped ? "r" : "rm", h, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                              MapProc, UnmapProc, options);
  lib.TIFFOpenOptionsFree(options);  // its values are the handle's now
  if (!t) delete h;
  return t;
}

bool ReadTiffDecodedFacts(FILE *file, uint64_t ifd, const ImageHeader &header, DecodedFacts *facts,
                          std::string *reason) {
  const TiffFunctions *tiff = Libtiff(reason);
  if (!tiff) return false;
  const TiffFunctions &lib = *tiff;
  std::string error;
  TIFF *t;
  if (!Open(lib, file, ifd, DecodeLimits().maxBytes, &error, &t, reason)) return false;
  Plan p;
  bool ok = Describe(lib, t, &p, reason);
  lib.TIFFClose(t);
  if (!ok) return false;
  p.facts.xdpi = uint32_t(header.xdpi);
  p.facts.ydpi = uint32_t(header.ydpi);
  p.facts.orientation = header.orientation;
  *facts = p.facts;
  return true;
}

bool DecodeTiffPage(FILE *file, uint64_t, uint64_t ifd, const DecodeLimits &limits,
                    DecodedPicture *picture, std::string *reason) {
  const TiffFunctions *tiff = Libtiff(reason);
  if (!tiff) return false;
  const TiffFunctions &lib = *tiff;
  std::string error;
  TIFF *t;
  if (!Open(lib, file, ifd, limits.maxBytes, &error, &t, reason)) return false;
  Plan p;
  bool ok = Describe(lib, t, &p, reason);
  if (ok && p.rgba && lib.TIFFIsTiled(t)) {  // opened again, mapped (MapProc)
    lib.TIFFClose(t);
    if (!Open(lib, file, ifd, limits.maxBytes, &error, &t, reason, true)) return false;
  }
  picture->facts = p.facts;
  uint64_t chunk = uint64_t(lib.TIFFIsTiled(t) ? lib.TIFFTileSize64(t) : lib.TIFFStripSize64(t));
  if (ok) ok = WithinLimits(p.facts, p.rgba ? uint64_t(p.width) * 256 : chunk, limits, reason);
  try {
    if (ok) ok = AllocateSamples(picture, limits, reason);
    if (ok && p.facts.layout == SampleLayout::kPalette) ReadPalette(lib, t, p, picture);
    if (ok) ReadProfile(lib, t, picture);
    if (ok) ok = p.rgba ? ReadRgba(lib, t, p, picture, reason) : ReadChunks(lib, t, p, picture, reason);
    if (ok && !p.rgba) Finish(p, picture);
  } catch (...) {
    lib.TIFFClose(t);
    throw;
  }
  if (!ok && !error.empty()) *reason += " (libtiff: " + error + ")";
  lib.TIFFClose(t);
  return ok;
}
