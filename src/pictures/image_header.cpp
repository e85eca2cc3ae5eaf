// The one reader of picture headers. Resolution follows what the XPS readers
// compute, not what the formats' own documents say: a page laid out at any
// other resolution shows its picture cropped or shrunk. Where the readers
// disagree, MuPDF decides (its JPEG rule is GhostXPS's too).
#include "pictures/image_header.h"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "pictures/decode_support.h"
#include "pictures/decoded_part.h"
#include "pictures/other_formats.h"
#include "pictures/tiff_container.h"
#include "pictures/tiff_header.h"

extern "C" {
#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h, whose types its macros use
}

namespace {

const size_t kHeadSize = kImageHeadSize;  // read first: the signature, and most headers whole

// Sets the reason and gives false. Never throws: without memory for the
// text the reason is left empty.
bool Refuse(std::string *reason, const char *format, ...) {
  char text[JMSG_LENGTH_MAX + 64];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  try {
    reason->assign(text);
  } catch (...) {
    reason->clear();
  }
  return false;
}

uint32_t Get16(const unsigned char *p, bool bigEndian) {
  return bigEndian ? uint32_t(p[0] << 8 | p[1]) : uint32_t(p[1] << 8 | p[0]);
}

uint32_t Get32(const unsigned char *p, bool bigEndian) {
  return bigEndian ? Get16(p, true) << 16 | Get16(p + 2, true)
                   : Get16(p + 2, false) << 16 | Get16(p, false);
}

// ---- Exif, read as MuPDF's extract_exif_resolution reads it

const uint32_t kTagOrientation = 0x0112;
const uint32_t kTagXResolution = 0x011A;
const uint32_t kTagYResolution = 0x011B;
const uint32_t kTagResolutionUnit = 0x0128;
const uint32_t kTypeShort = 3;
const uint32_t kTypeRational = 5;
const uint32_t kUnitInch = 2;
const uint32_t kUnitCentimetre = 3;
const size_t kTiffStart = 6;  // after "Exif\0\0"; TIFF offsets count from here
const size_t kEntrySize = 12;
const float kIntLimit = 2147483648.0f;  // 2^31, the first float past INT_MAX

// MuPDF computes in single precision. Each step is rounded through memory so
// that an x87 build (32-bit Windows) carries no extra bits into the result.
float Single(double v) {
  volatile float stored = float(v);
  return stored;
}

// A RATIONAL as MuPDF takes it: the float quotient of two signed 32-bit
// numbers. A zero denominator (infinity or NaN there) gives -1, refused alike.
float Quotient(const unsigned char *p, bool bigEndian) {
  int32_t num = int32_t(Get32(p, bigEndian)), den = int32_t(Get32(p + 4, bigEndian));
  if (den == 0) return -1;
  return Single(double(Single(num)) / double(Single(den)));
}

// Positive and convertible to int, as MuPDF's float_can_be_int requires.
bool Usable(float v) { return v > 0 && v < kIntLimit; }

// Inches as they are, centimetres times 254 / 100 in single precision; a
// product past INT_MAX (which MuPDF turns negative) and any other unit give 0.
int32_t DotsPerInch(float v, uint32_t unit) {
  if (unit == kUnitInch) return int32_t(v);
  if (unit != kUnitCentimetre) return 0;
  float inch = Single(double(Single(double(v) * 254)) / 100);
  return inch < kIntLimit ? int32_t(inch) : 0;
}

struct ExifScan {
  const unsigned char *data;
  size_t size;
  bool bigEndian;
  float x, y;  // 0 until an entry gives one
  uint32_t unit;
  int orientation;
};

// Later entries of a tag replace earlier ones, as in MuPDF.
void ReadEntry(ExifScan *s, uint64_t at) {
  const unsigned char *e = s->data + at;
  uint32_t tag = Get16(e, s->bigEndian), type = Get16(e + 2, s->bigEndian);
  uint32_t count = Get32(e + 4, s->bigEndian);
  uint64_t value = uint64_t(Get32(e + 8, s->bigEndian)) + kTiffStart;
  // A value stored before its own entry, or past the segment, does not count.
  bool rational = type == kTypeRational && value > at && value + 8 <= s->size;
  bool oneShort = type == kTypeShort && count == 1;
  if (tag == kTagXResolution && rational) s->x = Quotient(s->data + value, s->bigEndian);
  if (tag == kTagYResolution && rational) s->y = Quotient(s->data + value, s->bigEndian);
  if (tag == kTagResolutionUnit && oneShort) s->unit = Get16(e + 8, s->bigEndian);
  uint32_t orientation = Get16(e + 8, s->bigEndian);
  if (tag == kTagOrientation && oneShort && orientation >= 1 && orientation <= 8)
    s->orientation = int(orientation);
}

void ScanIfd0(ExifScan *s) {
  uint64_t ifd = uint64_t(Get32(s->data + 10, s->bigEndian)) + kTiffStart;
  if (ifd < 14 || ifd > s->size - 2) return;
  uint32_t count = Get16(s->data + ifd, s->bigEndian);
  // MuPDF's bound: an entry that ends exactly at the segment's end is not read.
  for (uint64_t at = ifd + 2; count > 0 && at + kEntrySize < s->size; count--, at += kEntrySize)
    ReadEntry(s, at);
}

// ---- Photoshop resources, read as MuPDF's extract_app13_resolution reads them

const size_t kPhotoshopMinimum = 42;
const uint32_t kResolutionInfo = 0x03ED;

// ---- PNG chunks

const uint32_t kPngLimit = 0x7FFFFFFF;  // the largest width, height and chunk length
const size_t kCrcSize = 4;

// Where the chunks come from: bytes in memory, then the open file if any.
struct PngInput {
  const unsigned char *data;
  size_t size, at;
  FILE *file;
  uint64_t offset = 0;  // into the file, of the next byte taken
};

bool Take(PngInput *in, unsigned char *out, size_t n) {
  in->offset += n;
  size_t part = std::min(n, in->size - in->at);
  if (part > 0) std::memcpy(out, in->data + in->at, part);  // data may be null when empty
  in->at += part;
  if (part == n) return true;
  return in->file != NULL && std::fread(out + part, 1, n - part, in->file) == n - part;
}

// Sought rather than read: a chunk's body is of no use here. In steps that
// fit fseek's offset, which is 32 bits on Windows (a chunk can be 2 GB). A
// seek past the end succeeds; the next read then finds the file's end.
bool Skip(PngInput *in, uint64_t n) {
  in->offset += n;
  size_t part = size_t(std::min<uint64_t>(n, in->size - in->at));
  in->at += part;
  n -= part;
  for (; n > 0; n -= part) {
    part = size_t(std::min<uint64_t>(n, uint64_t(1) << 30));
    if (in->file == NULL || std::fseek(in->file, long(part), SEEK_CUR) != 0) return false;
  }
  return true;
}

bool CutShort(const PngInput *in, std::string *reason, const char *where) {
  if (in->file != NULL && std::ferror(in->file)) return Refuse(reason, "can't read the PNG file");
  return Refuse(reason, "PNG file cut short %s", where);
}

struct Chunk {
  uint32_t length;
  unsigned char type[4];
};

bool TakeChunkHead(PngInput *in, Chunk *c) {
  unsigned char head[8];
  if (!Take(in, head, sizeof head)) return false;
  c->length = Get32(head, true);
  std::memcpy(c->type, head + 4, 4);
  return true;
}

bool Is(const Chunk &c, const char *type) { return std::memcmp(c.type, type, 4) == 0; }

// The bit depths a colour type allows, as a mask of 1 << depth.
uint32_t AllowedDepths(unsigned colourType) {
  switch (colourType) {
    case 0: return 1u << 1 | 1u << 2 | 1u << 4 | 1u << 8 | 1u << 16;
    case 3: return 1u << 1 | 1u << 2 | 1u << 4 | 1u << 8;
    case 2: case 4: case 6: return 1u << 8 | 1u << 16;
    default: return 0;
  }
}

ColourModel PngColour(unsigned colourType) {
  if (colourType == 3) return ColourModel::kPalette;
  return colourType & 2 ? ColourModel::kRgb : ColourModel::kGray;
}

bool ParseIhdr(const unsigned char *d, ImageHeader *h, std::string *reason) {
  uint32_t width = Get32(d, true), height = Get32(d + 4, true);
  unsigned depth = d[8], colourType = d[9];
  if (width == 0 || height == 0 || width > kPngLimit || height > kPngLimit)
    return Refuse(reason, "PNG size %lu x %lu is out of range", (unsigned long)width,
                  (unsigned long)height);
  if (AllowedDepths(colourType) == 0)
    return Refuse(reason, "PNG colour type %u is unknown", colourType);
  if (depth > 16 || (AllowedDepths(colourType) >> depth & 1) == 0)
    return Refuse(reason, "PNG colour type %u does not allow bit depth %u", colourType, depth);
  if (d[10] != 0) return Refuse(reason, "PNG compression method %u is unknown", d[10]);
  if (d[11] != 0) return Refuse(reason, "PNG filter method %u is unknown", d[11]);
  if (d[12] > 1) return Refuse(reason, "PNG interlace method %u is unknown", d[12]);
  h->format = ImageFormat::kPng;
  h->width = int32_t(width);
  h->height = int32_t(height);
  h->colour = PngColour(colourType);
  h->bitDepth = int(depth);
  h->alpha = colourType == 4 || colourType == 6;
  return true;
}

// The last pHYs in metres counts, as in MuPDF's walk; libpng (so libgxps)
// keeps the first, and only before IDAT (`first`: this one is before it),
// which the header notes so that the plan can restate it.
bool TakePhys(PngInput *in, const Chunk &c, ImageHeader *h, std::string *reason, bool first) {
  unsigned char d[9 + kCrcSize];
  if (c.length != 9)
    return Refuse(reason, "PNG pHYs chunk holds %lu bytes, not 9", (unsigned long)c.length);
  const uint64_t at = in->offset - 8;
  if (!Take(in, d, sizeof d)) return CutShort(in, reason, "in its pHYs chunk");
  if (d[8] == 1) h->xdpi = h->ydpi = PhysDpi(Get32(d, true));
  if (first && h->physAt == 0) {
    h->physAt = at;
    h->physX = Get32(d, true), h->physY = Get32(d + 4, true), h->physUnit = d[8];
  }
  return true;
}

bool TakeIhdr(PngInput *in, ImageHeader *h, std::string *reason) {
  unsigned char d[13 + kCrcSize];
  Chunk c;
  if (!TakeChunkHead(in, &c)) return CutShort(in, reason, "in its IHDR chunk");
  if (!Is(c, "IHDR")) return Refuse(reason, "PNG file does not start with its IHDR chunk");
  if (c.length != 13)
    return Refuse(reason, "PNG IHDR chunk holds %lu bytes, not 13", (unsigned long)c.length);
  if (!Take(in, d, sizeof d)) return CutShort(in, reason, "in its IHDR chunk");
  return ParseIhdr(d, h, reason);
}

// MuPDF reads a pHYs wherever it stands before IEND, after the image data
// too, where libpng stops looking: from the chunk `c`, whose head is taken,
// the chunks are walked, their heads read and the bodies sought over. The
// header is sound already, so whatever ends the walk early (the file's end,
// a damaged chunk) leaves it as it stands.
void TakeLaterPhys(PngInput *in, Chunk c, ImageHeader *h) {
  std::string ignored;
  for (;;) {
    if (Is(c, "pHYs")) {
      if (!TakePhys(in, c, h, &ignored, false)) return;
    } else if (!Skip(in, uint64_t(c.length) + kCrcSize)) {
      return;
    }
    if (!TakeChunkHead(in, &c) || c.length > kPngLimit || Is(c, "IEND")) return;
  }
}

// CRCs are not checked: MuPDF does not either.
bool ReadPng(PngInput *in, ImageHeader *out, std::string *reason) {
  unsigned char signature[sizeof kPngSignature];
  if (!Take(in, signature, sizeof signature)) return CutShort(in, reason, "in its signature");
  if (std::memcmp(signature, kPngSignature, sizeof signature) != 0)
    return Refuse(reason, "PNG signature is damaged");
  ImageHeader h;
  if (!TakeIhdr(in, &h, reason)) return false;
  for (Chunk c; TakeChunkHead(in, &c);) {
    if (c.length > kPngLimit)
      return Refuse(reason, "PNG chunk length %lu is past the format's limit",
                    (unsigned long)c.length);
    if (Is(c, "IDAT")) {
      TakeLaterPhys(in, c, &h);
      *out = h;
      return true;
    }
    if (Is(c, "IEND")) return Refuse(reason, "PNG file has no image data");
    if (Is(c, "pHYs")) {
      if (!TakePhys(in, c, &h, reason, true)) return false;
    } else if (!Skip(in, uint64_t(c.length) + kCrcSize)) {
      break;
    }
  }
  return CutShort(in, reason, "before its image data");
}

// ---- JPEG, through libjpeg's header read

struct JpegTrap {
  jpeg_error_mgr manager;  // first: libjpeg hands back only this pointer
  jmp_buf recovery;
  char message[JMSG_LENGTH_MAX];
  // Held-back lines: libjpeg shows the first warning and the error, no more.
  char kept[2 * JMSG_LENGTH_MAX + 2];
  size_t keptLength;
};

// libjpeg's message goes out through its own output_message (stderr, or
// nowhere when quiet) and comes back as the reason.
void JpegErrorExit(j_common_ptr cinfo) {
  JpegTrap *trap = reinterpret_cast<JpegTrap *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, trap->message);
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(trap->recovery, 1);
}

void DropMessage(j_common_ptr) {}

// As libjpeg's own output_message, into the trap: the line and its end.
void KeepMessage(j_common_ptr cinfo) {
  JpegTrap *trap = reinterpret_cast<JpegTrap *>(cinfo->err);
  char line[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, line);
  size_t n = std::strlen(line), room = sizeof trap->kept - trap->keptLength;
  if (n + 1 >= room) return;
  std::memcpy(trap->kept + trap->keptLength, line, n);
  trap->kept[trap->keptLength + n] = '\n';
  trap->keptLength += n + 1;
}

// libjpeg's stdio source, except that it first hands out the block already
// read to tell the format, and knows where in the file each byte lies.
struct JpegSource {
  jpeg_source_mgr pub;  // first: libjpeg hands back only this pointer
  FILE *file;
  bool started;  // bytes have come: an end now is a cut, not an empty file
  bool madeUp;   // the block is the made-up end marker after the file's end
  bool headEnded;  // the block read first reached the file's end
  const JOCTET *block;  // the block being handed out, which starts at file offset blockAt
  uint64_t blockAt;
  size_t blockLength;
  uint64_t jfifAt;  // the last JFIF segment's unit byte
  JOCTET buffer[kHeadSize];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

void HandOut(JpegSource *src, const JOCTET *block, size_t n) {
  src->blockAt += src->blockLength;
  src->block = block;
  src->blockLength = n;
  src->pub.next_input_byte = block;
  src->pub.bytes_in_buffer = n;
}

// The file offset of the next byte libjpeg takes.
uint64_t Position(const JpegSource *src) {
  return src->blockAt + uint64_t(src->pub.next_input_byte - src->block);
}

// At the end of the file, as libjpeg's own: a warning and a made-up EOI.
boolean FillInput(j_decompress_ptr cinfo) {
  JpegSource *src = reinterpret_cast<JpegSource *>(cinfo->src);
  size_t n = src->headEnded ? 0 : std::fread(src->buffer, 1, sizeof src->buffer, src->file);
  src->madeUp = n == 0;
  if (n == 0) {
    if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->started = true;
  HandOut(src, src->buffer, n);
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr *src = cinfo->src;
  for (; count > long(src->bytes_in_buffer); FillInput(cinfo)) count -= long(src->bytes_in_buffer);
  if (count <= 0) return;
  src->next_input_byte += count;
  src->bytes_in_buffer -= size_t(count);
}

void StartSource(JpegSource *src, FILE *file, const unsigned char *head, size_t n, bool ended) {
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInput;
  src->pub.skip_input_data = SkipInput;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->blockAt = 0;
  src->blockLength = 0;
  HandOut(src, head, n);
  src->file = file;
  src->started = n > 0;
  src->madeUp = false;
  src->headEnded = ended;
  src->jfifAt = 0;
}

JOCTET NextByte(j_decompress_ptr cinfo) {
  jpeg_source_mgr *src = cinfo->src;
  if (src->bytes_in_buffer == 0) (*src->fill_input_buffer)(cinfo);  // never suspends
  src->bytes_in_buffer--;
  return *src->next_input_byte++;
}

const long kJfifLength = 14;  // "JFIF\0", version, unit, two densities, thumbnail size

// APP0, read as libjpeg's own reader does (the first 14 bytes of a segment
// of at least that many that starts "JFIF\0" set the density; the last such
// segment counts), noting where the unit byte lies so that the density can
// be restated in the part.
boolean ReadApp0(j_decompress_ptr cinfo) {
  JpegSource *src = reinterpret_cast<JpegSource *>(cinfo->src);
  long length = long(NextByte(cinfo)) << 8;
  length += long(NextByte(cinfo)) - 2;
  uint64_t at = Position(src);
  JOCTET d[kJfifLength];
  long taken = 0;
  for (; taken < kJfifLength && taken < length; taken++) d[taken] = NextByte(cinfo);
  if (taken == kJfifLength && std::memcmp(d, "JFIF", 5) == 0) {
    cinfo->saw_JFIF_marker = TRUE;
    cinfo->JFIF_major_version = d[5];
    cinfo->JFIF_minor_version = d[6];
    cinfo->density_unit = d[7];
    cinfo->X_density = UINT16(d[8] << 8 | d[9]);
    cinfo->Y_density = UINT16(d[10] << 8 | d[11]);
    src->jfifAt = at + 7;
    // libjpeg's one warning here, which it prints as its own reader would.
    if (d[5] != 1) WARNMS2(cinfo, JWRN_JFIF_MAJOR, d[5], d[6]);
  }
  if (length > taken) (*cinfo->src->skip_input_data)(cinfo, length - taken);
  return TRUE;
}

// MuPDF looks at the first saved segment alone: Exif with a usable
// resolution, else Photoshop's, else JFIF's density. An XMP packet first
// hides the Exif segment after it.
void JpegResolution(const jpeg_decompress_struct &cinfo, int32_t *x, int32_t *y) {
  const jpeg_saved_marker_ptr first = cinfo.marker_list;
  bool exif = false;
  int orientation;
  if (first != NULL && first->marker == JPEG_APP0 + 1 &&
      ReadExifFacts(first->data, first->data_length, &exif, x, y, &orientation) && exif)
    return;
  if (first != NULL && first->marker == JPEG_APP0 + 13 &&
      ReadPhotoshopResolution(first->data, first->data_length, x, y))
    return;
  *x = *y = 0;
  if (cinfo.density_unit == 1) {
    *x = cinfo.X_density;
    *y = cinfo.Y_density;
  } else if (cinfo.density_unit == 2) {
    *x = cinfo.X_density * 254 / 100;
    *y = cinfo.Y_density * 254 / 100;
  }
}

// Neither reader turns a picture; the first Exif segment tells which way is up.
int JpegOrientation(const jpeg_decompress_struct &cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != NULL; m = m->next) {
    bool resolution;
    int32_t x, y;
    int orientation;
    if (m->marker == JPEG_APP0 + 1 &&
        ReadExifFacts(m->data, m->data_length, &resolution, &x, &y, &orientation))
      return orientation;
  }
  return 1;
}

// False, with the reason in `message`, for a colour model no reader draws.
bool DescribeJpeg(const jpeg_decompress_struct &cinfo, ImageHeader *h, char *message) {
  switch (cinfo.num_components) {
    case 1: h->colour = ColourModel::kGray; break;
    case 3: h->colour = ColourModel::kRgb; break;
    case 4: h->colour = ColourModel::kCmyk; break;
    default:
      std::snprintf(message, JMSG_LENGTH_MAX, "JPEG file with %d colour components, not 1, 3 or 4",
                    cinfo.num_components);
      return false;
  }
  h->format = ImageFormat::kJpeg;
  h->width = int32_t(cinfo.image_width);
  h->height = int32_t(cinfo.image_height);
  h->bitDepth = cinfo.data_precision;
  h->alpha = false;
  h->jfif = cinfo.saw_JFIF_marker;
  if (h->jfif) {
    h->jfifUnit = cinfo.density_unit;
    h->jfifX = cinfo.X_density;
    h->jfifY = cinfo.Y_density;
    h->jfifAt = reinterpret_cast<const JpegSource *>(cinfo.src)->jfifAt;
  }
  JpegResolution(cinfo, &h->xdpi, &h->ydpi);
  if (h->xdpi <= 0) h->xdpi = kDefaultDpi;
  if (h->ydpi <= 0) h->ydpi = kDefaultDpi;
  h->orientation = JpegOrientation(cinfo);
  return true;
}

// What the scans need of the tables: libjpeg takes each component's
// quantisation table at the start of the first scan holding it, and stops
// when that table is not defined by then. Tables defined between scans count
// for the scans after them.
struct QuantFacts {
  int components;
  int id[MAX_COMPONENTS], table[MAX_COMPONENTS];
  bool inFirstScan[MAX_COMPONENTS];
  bool defined[NUM_QUANT_TBLS];

  // A frame header may name any table number; libjpeg has four.
  bool Has(int table) const { return table >= 0 && table < NUM_QUANT_TBLS && defined[table]; }
};

void TakeQuantFacts(const jpeg_decompress_struct &cinfo, QuantFacts *q) {
  q->components = cinfo.num_components;
  for (int t = 0; t < NUM_QUANT_TBLS; t++) q->defined[t] = cinfo.quant_tbl_ptrs[t] != NULL;
  for (int c = 0; c < cinfo.num_components; c++) {
    q->id[c] = cinfo.comp_info[c].component_id;
    q->table[c] = cinfo.comp_info[c].quant_tbl_no;
    q->inFirstScan[c] = false;
    for (int k = 0; k < cinfo.comps_in_scan; k++)
      q->inFirstScan[c] |= cinfo.cur_comp_info[k] == &cinfo.comp_info[c];
  }
}

// Nothing with a destructor may live in this frame: errors leave by longjmp.
bool ReadJpegFrame(JpegSource *src, ImageHeader *h, QuantFacts *q, JpegTrap *trap,
                   HeaderMessages messages) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&trap->manager);
  trap->manager.error_exit = JpegErrorExit;
  if (messages == HeaderMessages::kQuiet) trap->manager.output_message = DropMessage;
  if (messages == HeaderMessages::kKept) trap->manager.output_message = KeepMessage;
  if (setjmp(trap->recovery)) {
    jpeg_destroy_decompress(&cinfo);  // safe at any stage of creation
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.src = &src->pub;
  // The segments MuPDF saves: the first of them decides the resolution.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 13, 0xFFFF);
  jpeg_set_marker_processor(&cinfo, JPEG_APP0, ReadApp0);
  jpeg_read_header(&cinfo, TRUE);  // anything short of a full header ends in JpegErrorExit
  bool described = DescribeJpeg(cinfo, h, trap->message);
  if (described) TakeQuantFacts(cinfo, q);
  jpeg_destroy_decompress(&cinfo);
  return described;
}

// ---- the scans after the first, from the bytes libjpeg left on

const int kMarkerEoi = 0xD9, kMarkerSos = 0xDA, kMarkerDqt = 0xDB;

// What libjpeg has not taken of the block, then the rest of the file.
struct ScanInput {
  JpegSource *src;
  bool more = true;  // false once the file has ended or failed

  bool Byte(unsigned *b) {
    jpeg_source_mgr &in = src->pub;
    if (in.bytes_in_buffer == 0) {
      size_t n = more ? std::fread(src->buffer, 1, sizeof src->buffer, src->file) : 0;
      if (n == 0) return more = false;
      HandOut(src, src->buffer, n);
    }
    in.bytes_in_buffer--;
    *b = *in.next_input_byte++;
    return true;
  }
  bool Skip(size_t n) {
    jpeg_source_mgr &in = src->pub;
    unsigned b;
    for (; n > 0; n--) {
      size_t part = std::min(n, in.bytes_in_buffer);
      in.next_input_byte += part;
      in.bytes_in_buffer -= part;
      n -= part;
      if (n == 0) break;
      if (!Byte(&b)) return false;
    }
    return true;
  }
  // Over entropy-coded data to the next 0xFF.
  bool ToMarkerStart() {
    for (;;) {
      jpeg_source_mgr &in = src->pub;
      const void *ff = std::memchr(in.next_input_byte, 0xFF, in.bytes_in_buffer);
      if (ff) {
        size_t n = size_t(static_cast<const JOCTET *>(ff) - in.next_input_byte);
        in.next_input_byte += n + 1;
        in.bytes_in_buffer -= n + 1;
        return true;
      }
      in.next_input_byte += in.bytes_in_buffer;
      in.bytes_in_buffer = 0;
      unsigned b;
      if (!Byte(&b)) return false;
      if (b == 0xFF) return true;
    }
  }
};

enum class ScanEnd { kEndMarker, kCutShort, kUndefinedTable };

// A DQT segment's tables, `length` bytes after its length field.
bool TakeTables(ScanInput *in, long length, QuantFacts *q) {
  while (length > 0) {
    unsigned b;
    if (!in->Byte(&b)) return false;
    long size = b >> 4 ? 128 : 64;  // 16- or 8-bit entries
    if ((b & 15) < NUM_QUANT_TBLS) q->defined[b & 15] = true;
    if (!in->Skip(size_t(std::min(size, length - 1)))) return false;
    length -= size + 1;
  }
  return true;
}

// A SOS segment's components, each of which must have its table by now.
bool TakeScan(ScanInput *in, long length, const QuantFacts &q, ScanEnd *end) {
  unsigned count, id, tables;
  if (length < 1 || !in->Byte(&count)) return false;
  length--;
  for (; count > 0 && length >= 2; count--, length -= 2) {
    if (!in->Byte(&id) || !in->Byte(&tables)) return false;
    for (int c = 0; c < q.components; c++)
      if (q.id[c] == int(id) && !q.Has(q.table[c])) *end = ScanEnd::kUndefinedTable;
  }
  return in->Skip(size_t(length));
}

// Walks marker by marker to the end marker, checking the tables of each scan.
ScanEnd WalkScans(ScanInput *in, QuantFacts *q) {
  for (;;) {
    unsigned marker = 0xFF, high, low;
    if (!in->ToMarkerStart()) return ScanEnd::kCutShort;
    while (marker == 0xFF)  // fill bytes before a marker
      if (!in->Byte(&marker)) return ScanEnd::kCutShort;
    if (marker == 0 || (marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) continue;
    if (marker == kMarkerEoi) return ScanEnd::kEndMarker;
    if (!in->Byte(&high) || !in->Byte(&low)) return ScanEnd::kCutShort;
    long length = long(high << 8 | low) - 2;
    if (length < 0) continue;  // damage libjpeg resynchronises over
    ScanEnd end = ScanEnd::kEndMarker;
    bool whole = marker == kMarkerDqt   ? TakeTables(in, length, q)
                 : marker == kMarkerSos ? TakeScan(in, length, *q, &end)
                                        : in->Skip(size_t(length));
    if (end == ScanEnd::kUndefinedTable) return end;
    if (!whole) return ScanEnd::kCutShort;
  }
}

// The last two bytes, read at their offset: the end marker in nearly every
// file, which then needs no walk. A file read to its end (a small one, in
// its first block) has them in the block: no look at its size, no read.
bool EndsInEndMarker(JpegSource *src) {
  if ((src->headEnded || std::feof(src->file)) && !src->madeUp && src->blockLength >= 2)
    return src->block[src->blockLength - 2] == 0xFF && src->block[src->blockLength - 1] == kMarkerEoi;
  if (src->headEnded) return false;  // the made-up marker past the end, and no stream to look in
  uint64_t size;
  unsigned char tail[2];
  if (!platform::FileSize(src->file, &size) || size < src->blockAt + src->blockLength || size < 2)
    return false;
  bool ends = platform::ReadAt(src->file, size - 2, tail, 2) && tail[0] == 0xFF &&
              tail[1] == kMarkerEoi;
  // The walk, if any, goes on from where the reads had come.
  if (!ends) platform::SeekFile(src->file, src->blockAt + src->blockLength);
  return ends;
}

// The first scan's tables, then whether the file reaches its end marker.
bool CheckScans(JpegSource *src, QuantFacts *q, ImageHeader *h, std::string *reason) {
  bool later = false;
  for (int c = 0; c < q->components; c++) {
    if (q->Has(q->table[c])) continue;
    if (q->inFirstScan[c])
      return Refuse(reason, "JPEG file whose first scan uses quantisation table %d before "
                    "defining it, which no reader draws", q->table[c]);
    later = true;
  }
  if (!later && EndsInEndMarker(src)) return true;
  ScanInput in{src, !src->headEnded};
  ScanEnd end = WalkScans(&in, q);
  if (end == ScanEnd::kUndefinedTable)
    return Refuse(reason, "JPEG file with a scan that uses a quantisation table before "
                  "defining it, which no reader draws");
  h->cutShort = end == ScanEnd::kCutShort;
  return true;
}

// `ended`: the head is the file's last bytes.
bool ReadJpeg(FILE *file, const unsigned char *head, size_t n, bool ended, ImageHeader *header,
              std::string *reason, HeaderMessages messages, std::string *kept) {
  JpegTrap trap;
  trap.message[0] = '\0';
  trap.keptLength = 0;
  JpegSource src;
  StartSource(&src, file, head, n, ended);
  ImageHeader h;
  QuantFacts q;
  bool read = ReadJpegFrame(&src, &h, &q, &trap, messages);
  if (kept && trap.keptLength > 0) {
    try {
      kept->append(trap.kept, trap.keptLength);
    } catch (const std::bad_alloc &) {  // the lines are lost, the reading stands
    }
  }
  if (!read) return Refuse(reason, "%s", trap.message);
  if (!CheckScans(&src, &q, &h, reason)) return false;
  *header = h;
  return true;
}

// The first page of a TIFF file, read at the offsets its IFD gives; with
// `all`, every page with its part.
bool ReadTiff(FILE *file, ImageHeader *header, std::string *reason,
              std::vector<TiffSourcePage> *all) {
  TiffInput in;
  in.file = file;
  if (!platform::FileSize(file, &in.size)) return Refuse(reason, "can't read the TIFF file");
  if (all) {
    if (!ReadTiffSource(in, all, reason)) return false;
    *header = all->front().header;
    return true;
  }
  std::vector<TiffPageFacts> pages;
  if (!ReadTiffPages(in, &pages, reason, 1)) return false;
  *header = pages[0].header;
  return true;
}

// A picture XPS cannot hold as it is: its decoder's facts, and the header
// of the part it will become.
bool ReadDecodedHeader(FILE *file, const PictureDecoder &decoder, ImageHeader *header,
                       std::string *reason, DecodedFacts *decoded) {
  const char *kind = SourceKindName(decoder.kind);
  if (!decoder.readFacts) return Refuse(reason, "%s pictures are not supported by this build", kind);
  uint64_t size;
  if (!platform::FileSize(file, &size) || std::fseek(file, 0, SEEK_SET) != 0)
    return Refuse(reason, "can't read the %s file", kind);
  DecodedFacts facts;
  ImageHeader h;
  if (!decoder.readFacts(file, size, &facts, reason)) return false;
  if (facts.rebuildsJpeg && decoder.rebuildJpeg) {
    // The page is the JPEG the file was made from, rebuilt: its header, by
    // every rule a JPEG page follows, is read from the rebuilt bytes (the
    // file, at its end, gives the JPEG reader nothing past them).
    std::string jpeg;
    if (std::fseek(file, 0, SEEK_SET) != 0 || !decoder.rebuildJpeg(file, size, DecodeLimits(), &jpeg, reason))
      return false;
    if (std::fseek(file, 0, SEEK_END) != 0 || !StartsAs(ImageFormat::kJpeg, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size()))
      return Refuse(reason, "the JPEG rebuilt from a %s file is no JPEG", kind);
    if (!ReadJpeg(file, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), false, &h, reason,
                  HeaderMessages::kQuiet, nullptr))
      return false;
    *header = h;
    *decoded = facts;
    return true;
  }
  if (!StoredHeader(facts, &h, reason) || !WithinLimits(facts, 0, DecodeLimits(), reason)) return false;
  *header = h;
  *decoded = facts;
  return true;
}

}  // namespace

bool ReadExifFacts(const unsigned char *data, size_t size, bool *hasResolution, int32_t *xdpi,
                   int32_t *ydpi, int *orientation) {
  *hasResolution = false;
  *xdpi = *ydpi = 0;
  *orientation = 1;
  if (data == NULL || size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return false;
  ExifScan s = {data, size, false, 0, 0, 0, 1};
  if (std::memcmp(data + 6, "MM\0*", 4) == 0) s.bigEndian = true;
  else if (std::memcmp(data + 6, "II*\0", 4) != 0) return false;
  ScanIfd0(&s);
  *orientation = s.orientation;
  if (!Usable(s.x) || !Usable(s.y)) return true;
  *hasResolution = true;
  *xdpi = DotsPerInch(s.x, s.unit);
  *ydpi = DotsPerInch(s.y, s.unit);
  return true;
}

// Each 8BIM resource: "8BIM", its id, a name, a 32-bit size, the data padded
// to even. MuPDF reads the name's length byte and first character as one
// 16-bit size, so only resources with an empty name are walked past.
bool ReadPhotoshopResolution(const unsigned char *data, size_t size, int32_t *xdpi,
                             int32_t *ydpi) {
  if (data == NULL || size < kPhotoshopMinimum || std::memcmp(data, "Photoshop 3.0", 14) != 0)
    return false;
  for (size_t at = 14; at + 12 < size;) {
    const unsigned char *r = data + at;
    size_t left = size - at, value = 11 + Get16(r + 6, true);
    value += value % 2;
    if (std::memcmp(r, "8BIM", 4) != 0 || value > left) return false;
    int32_t length = int32_t(Get32(r + value - 4, true));
    if (length < 0 || size_t(length) > left - value) return false;
    if (Get16(r + 4, true) == kResolutionInfo && length == 16) {
      *xdpi = int32_t(Get16(r + value, true));  // the integer half of 16.16
      *ydpi = int32_t(Get16(r + value + 8, true));
      return true;
    }
    at += value + size_t(length) + size_t(length % 2);
  }
  return false;
}

bool ReadPngHeader(const unsigned char *data, size_t size, ImageHeader *header,
                   std::string *reason) {
  PngInput in = {data, data == NULL ? 0 : size, 0, NULL};
  return ReadPng(&in, header, reason);
}

// MuPDF rounds to whole dots per inch in 32-bit unsigned arithmetic (which
// wraps above 16909320 per metre) and gives both axes X's value; libgxps
// takes each axis as the exact product by 0.0254. MuPDF decides. A result
// of 0 makes MuPDF draw nothing; 96 is as good as any there.
int32_t PhysDpi(uint32_t perMetre) {
  uint32_t dpi = (perMetre * 254u + 5000u) / 10000u;
  return dpi > 0 ? int32_t(dpi) : kDefaultDpi;
}

bool DrawnByMupdf(const ImageHeader &h) {
  return int64_t(h.width) * kDefaultDpi >= h.xdpi && int64_t(h.height) * kDefaultDpi >= h.ydpi;
}

bool StartsAs(ImageFormat format, const unsigned char *bytes, size_t n) {
  if (format == ImageFormat::kTiff) return IsTiffSignature(bytes, n);
  if (format == ImageFormat::kPng)
    return n >= sizeof kPngSignature && std::memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0;
  return n >= sizeof kJpegStart && std::memcmp(bytes, kJpegStart, sizeof kJpegStart) == 0;
}

// The first block of the file tells the format and then goes to the parser,
// so that a header is read once and the file never sought.
bool ReadImageHeader(FILE *file, ImageHeader *header, std::string *reason,
                     HeaderMessages messages, std::string *kept, DecodedFacts *decoded,
                     std::vector<TiffSourcePage> *tiffPages) {
  unsigned char head[kHeadSize];
  size_t n = 0;
  bool ended = false;
  if (!platform::ReadBlock(file, head, sizeof head, &n, &ended)) return Refuse(reason, "can't read the file");
  // The others go on from where the block left the file, which the stream
  // is told.
  if (ImageHeaderNeedsStream(head, n, ended) && !platform::SeekFile(file, n))
    return Refuse(reason, "can't read the file");
  return ReadImageHeaderAfter(head, n, ended, file, header, reason, messages, kept, decoded, tiffPages);
}

// A JPEG its first block holds to its end reads nothing more of the file.
bool ImageHeaderNeedsStream(const unsigned char *head, size_t n, bool ended) {
  return !(ended && StartsAs(ImageFormat::kJpeg, head, n));
}

bool ReadImageHeaderAfter(const unsigned char *head, size_t n, bool ended, FILE *file,
                          ImageHeader *header, std::string *reason, HeaderMessages messages,
                          std::string *kept, DecodedFacts *decoded,
                          std::vector<TiffSourcePage> *tiffPages) {
  if (StartsAs(ImageFormat::kJpeg, head, n))
    return ReadJpeg(file, head, n, ended, header, reason, messages, kept);
  if (n >= 4 && std::memcmp(head, kPngSignature, 4) == 0) {
    PngInput in = {head, n, 0, file};
    return ReadPng(&in, header, reason);
  }
  if (IsTiffSignature(head, n)) return ReadTiff(file, header, reason, tiffPages);
  if (const PictureDecoder *decoder = FindDecoder(head, n)) {
    if (!decoded) return Refuse(reason, "%s pictures are not read here", SourceKindName(decoder->kind));
    return ReadDecodedHeader(file, *decoder, header, reason, decoded);
  }
  return Refuse(reason, "%s", OtherFormatReason(head, n).c_str());
}
