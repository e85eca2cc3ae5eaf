// Reads a JPEG file's size, colour model and resolution from its header; the
// picture itself is never decoded.
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "xps/xps_internal.h"

namespace {

const int32_t kDefaultDotsPerInch = 96;
const int32_t kPixelTypeGray = 5;
const int32_t kPixelTypeRgb = 3;

// ---- Exif: the TIFF structure inside an APP1 segment

const unsigned char kExifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};
const uint16_t kTagXResolution = 0x011A;
const uint16_t kTagYResolution = 0x011B;
const uint16_t kTagResolutionUnit = 0x0128;
const uint16_t kTypeShort = 3;
const uint16_t kTypeLong = 4;
const uint16_t kTypeRational = 5;
const uint32_t kUnitInch = 2;  // also what an absent ResolutionUnit means
const uint32_t kUnitCentimetre = 3;
const size_t kEntrySize = 12;

struct TiffView {
  const unsigned char *data;  // the TIFF header, offsets count from here
  size_t size;
  bool bigEndian;
};

struct ExifResolution {
  uint32_t xNum, xDen, yNum, yDen, unit;
};

// Offsets come from the file: 64-bit sums cannot wrap on any size_t.
bool Fits(const TiffView &t, uint64_t offset, uint64_t length) {
  return offset <= t.size && t.size - offset >= length;
}

uint32_t Read16(const TiffView &t, uint64_t at) {
  const unsigned char *p = t.data + at;
  return t.bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
}

uint32_t Read32(const TiffView &t, uint64_t at) {
  uint32_t first = Read16(t, at), second = Read16(t, at + 2);
  return t.bigEndian ? (first << 16 | second) : (second << 16 | first);
}

bool OpenTiff(const unsigned char *data, size_t size, TiffView *t) {
  if (size < sizeof kExifIdentifier + 8) return false;
  if (memcmp(data, kExifIdentifier, sizeof kExifIdentifier) != 0) return false;
  t->data = data + sizeof kExifIdentifier;
  t->size = size - sizeof kExifIdentifier;
  if (memcmp(t->data, "II", 2) != 0 && memcmp(t->data, "MM", 2) != 0) return false;
  t->bigEndian = t->data[0] == 'M';
  return Read16(*t, 2) == 42;
}

// A RATIONAL never fits the entry, so the entry holds the offset of its value.
void ReadRational(const TiffView &t, uint64_t entry, uint32_t *num, uint32_t *den) {
  if (Read16(t, entry + 2) != kTypeRational || Read32(t, entry + 4) < 1) return;
  uint32_t at = Read32(t, entry + 8);
  if (!Fits(t, at, 8)) return;
  *num = Read32(t, at);
  *den = Read32(t, at + 4);
}

uint32_t ReadUnit(const TiffView &t, uint64_t entry) {
  if (Read32(t, entry + 4) < 1) return 0;
  uint32_t type = Read16(t, entry + 2);
  if (type == kTypeShort) return Read16(t, entry + 8);
  return type == kTypeLong ? Read32(t, entry + 8) : 0;
}

void ReadEntry(const TiffView &t, uint64_t entry, ExifResolution *r) {
  uint32_t tag = Read16(t, entry);
  if (tag == kTagXResolution) ReadRational(t, entry, &r->xNum, &r->xDen);
  if (tag == kTagYResolution) ReadRational(t, entry, &r->yNum, &r->yDen);
  if (tag == kTagResolutionUnit) r->unit = ReadUnit(t, entry);
}

// Entries that run past the end are ignored, the ones before them still count.
void ScanIfd0(const TiffView &t, ExifResolution *r) {
  uint32_t ifd = Read32(t, 4);
  if (!Fits(t, ifd, 2)) return;
  uint32_t count = Read16(t, ifd);
  for (uint32_t i = 0; i < count; i++) {
    uint64_t entry = uint64_t(ifd) + 2 + i * kEntrySize;
    if (!Fits(t, entry, kEntrySize)) return;
    ReadEntry(t, entry, r);
  }
}

// 0 for whatever cannot be a resolution.
int32_t ExifDotsPerInch(uint32_t num, uint32_t den, uint32_t unit) {
  if (den == 0) return 0;
  double dpi;
  if (unit == kUnitInch) dpi = num / den;
  else if (unit == kUnitCentimetre) dpi = double(num) / den * 2.54;
  else return 0;
  return dpi > INT32_MAX ? 0 : int32_t(dpi);
}

// ---- libjpeg

// libjpeg hands JpegErrorExit nothing but cinfo, whose err points here: the
// recovery point must follow the error manager directly.
struct JpegErrorTrap {
  jpeg_error_mgr manager;
  jmp_buf recovery;
};

void JpegErrorExit(j_common_ptr cinfo) {
  JpegErrorTrap *trap = reinterpret_cast<JpegErrorTrap *>(cinfo->err);
  (*cinfo->err->output_message)(cinfo);
  longjmp(trap->recovery, 1);
}

int32_t JfifDotsPerInch(unsigned unit, unsigned density) {
  if (density == 0) return 0;
  if (unit == 1) return int32_t(density);
  return unit == 2 ? int32_t(density * 2.54) : 0;
}

// The first APP1 segment that is Exif decides; later ones are not looked at.
void FindExifResolution(j_decompress_ptr cinfo, int32_t *xdpi, int32_t *ydpi) {
  *xdpi = 0;
  *ydpi = 0;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != NULL; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && ReadExifResolution(m->data, m->data_length, xdpi, ydpi))
      return;
}

int32_t ChooseDotsPerInch(int32_t exif, int32_t jfif) {
  if (exif > 0) return exif;
  return jfif > 0 ? jfif : kDefaultDotsPerInch;
}

void ReportHeader(j_decompress_ptr cinfo, int32_t *width, int32_t *height, int32_t *pixelType,
                  int32_t *xdpi, int32_t *ydpi) {
  int32_t exifX, exifY;
  FindExifResolution(cinfo, &exifX, &exifY);
  *width = int32_t(cinfo->image_width);
  *height = int32_t(cinfo->image_height);
  *pixelType = cinfo->out_color_space == JCS_GRAYSCALE ? kPixelTypeGray : kPixelTypeRgb;
  *xdpi = ChooseDotsPerInch(exifX, JfifDotsPerInch(cinfo->density_unit, cinfo->X_density));
  *ydpi = ChooseDotsPerInch(exifY, JfifDotsPerInch(cinfo->density_unit, cinfo->Y_density));
}

}  // namespace

bool ReadExifResolution(const unsigned char *data, size_t size, int32_t *xdpi, int32_t *ydpi) {
  *xdpi = 0;
  *ydpi = 0;
  TiffView t;
  if (data == NULL || !OpenTiff(data, size, &t)) return false;
  ExifResolution r = {0, 0, 0, 0, kUnitInch};
  ScanIfd0(t, &r);
  *xdpi = ExifDotsPerInch(r.xNum, r.xDen, r.unit);
  *ydpi = ExifDotsPerInch(r.yNum, r.yDen, r.unit);
  return true;
}

// Nothing with a destructor may live in this frame: errors leave by longjmp.
bool ProbeJpegStream(FILE *file, int32_t *width, int32_t *height, int32_t *pixelType,
                     int32_t *xdpi, int32_t *ydpi) {
  jpeg_decompress_struct cinfo;
  JpegErrorTrap trap;
  cinfo.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = JpegErrorExit;
  if (setjmp(trap.recovery)) {
    jpeg_destroy_decompress(&cinfo);  // safe at any stage of creation
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);  // Exif lives in APP1
  jpeg_read_header(&cinfo, TRUE);  // anything short of a full header ends in JpegErrorExit
  ReportHeader(&cinfo, width, height, pixelType, xdpi, ydpi);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool ProbeJpegHeader(const char *path, int32_t *width, int32_t *height, int32_t *pixelType,
                     int32_t *xdpi, int32_t *ydpi) {
  FILE *file = platform::OpenForReading(path);
  if (file == NULL) {
    fprintf(stderr, "Error: can't open '%s'\n", path);
    return false;
  }
  bool ok = ProbeJpegStream(file, width, height, pixelType, xdpi, ydpi);
  fclose(file);
  return ok;
}
