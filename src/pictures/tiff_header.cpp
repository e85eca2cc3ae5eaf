// The TIFF reader; see tiff_header.h. What a page may be follows what the
// two XPS readers draw alike: MuPDF's own decoder (source/fitz/load-tiff.c)
// and libgxps's, libtiff's TIFFReadRGBAImageOriented. Resolution follows
// MuPDF's rule, which decides for every format.
#include "pictures/tiff_header.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <unordered_set>

#include "platform/platform.h"

namespace {

// Tags.
const uint16_t kNewSubfileType = 254, kSubfileType = 255, kImageWidth = 256, kImageLength = 257,
               kBitsPerSample = 258, kCompression = 259, kPhotometric = 262, kFillOrder = 266,
               kStripOffsets = 273, kOrientation = 274, kSamplesPerPixel = 277,
               kRowsPerStrip = 278, kStripByteCounts = 279, kXResolution = 282,
               kYResolution = 283, kPlanarConfiguration = 284, kT4Options = 292,
               kT6Options = 293, kResolutionUnit = 296, kPredictor = 317, kColorMap = 320,
               kTileWidth = 322, kTileLength = 323, kTileOffsets = 324, kTileByteCounts = 325,
               kInkSet = 332, kExtraSamples = 338, kSampleFormat = 339, kJpegTables = 347,
               kYCbCrCoefficients = 529, kYCbCrSubSampling = 530, kYCbCrPositioning = 531,
               kReferenceBlackWhite = 532, kIccProfile = 34675;

// The tags a page's container carries as the source holds them, ascending,
// each with the type and count libtiff takes (a count of 0: any), and for
// which pages: the others have no meaning there and are left out.
struct CopiedKind {
  uint16_t tag, type, type2;
  uint64_t count;
  bool (*wanted)(const TiffPage &);
};

bool Palette(const TiffPage &p);
bool Jpeg(const TiffPage &p);
bool YCbCr(const TiffPage &p);
bool Any(const TiffPage &) { return true; }

// Field types.
const uint16_t kByte = 1, kShort = 3, kLong = 4, kRational = 5, kLong8 = 16;

uint64_t TypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
  }
}

// Compression schemes.
const uint32_t kNone = 1, kCcittRle = 2, kCcittG3 = 3, kCcittG4 = 4, kLzw = 5, kOldJpeg = 6,
               kJpeg = 7, kDeflate = 8, kDeflateOld = 32946, kPackBits = 32773;

// Photometric interpretations.
const uint32_t kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3, kSeparated = 5,
               kYCbCr = 6;

const uint64_t kMostEntries = 65535;  // a classic IFD's own limit
const size_t kBlockSize = 4096;

bool Refuse(std::string *reason, const char *format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  reason->assign(text);
  return false;
}

uint64_t Unsigned(const unsigned char *p, size_t size, bool bigEndian) {
  uint64_t v = 0;
  for (size_t i = 0; i < size; i++) v |= uint64_t(p[bigEndian ? i : size - 1 - i]) << (8 * (size - 1 - i));
  return v;
}

// The file's bytes through one block of its own: an IFD and the values
// beside it are mostly read in one call.
struct Reader {
  const TiffInput *in;
  bool bigEndian, bigTiff;
  bool failed = false;  // the system failed a read, rather than the file ending
  // What the IFDs of one file may make the reader read in all: images that
  // share one huge table would otherwise cost its reading each time.
  uint64_t entriesLeft = kMostTiffEntriesInFile;
  uint64_t stripsLeft = kMostTiffStripsInFile;
  // The image read last holds what libtiff reads otherwise than MuPDF: a tag
  // of one value that holds several (MuPDF takes the first, libtiff ignores
  // the tag or opens no file), or more than two uncompressed strips whose
  // first two lengths differ (libtiff takes them for damage and reckons its
  // own, wrongly where the rows do not share out evenly).
  bool libtiffOtherwise = false;
  unsigned char block[kBlockSize];
  uint64_t blockAt = 0;
  size_t blockLength = 0;
};

bool ReadBytes(Reader *r, uint64_t at, void *out, size_t n) {
  const TiffInput &in = *r->in;
  if (n > in.size || at > in.size - n) return false;
  if (n == 0) return true;
  if (in.data != nullptr) {
    std::memcpy(out, in.data + at, n);
    return true;
  }
  if (at >= r->blockAt && at - r->blockAt <= r->blockLength &&
      n <= r->blockLength - (at - r->blockAt)) {
    std::memcpy(out, r->block + (at - r->blockAt), n);
    return true;
  }
  if (n > kBlockSize) {
    r->failed = !platform::ReadAt(in.file, at, out, n);
    return !r->failed;
  }
  size_t length = size_t(std::min<uint64_t>(kBlockSize, in.size - at));
  r->blockLength = 0;
  if (!platform::ReadAt(in.file, at, r->block, length)) {
    r->failed = true;
    return false;
  }
  r->blockAt = at;
  r->blockLength = length;
  std::memcpy(out, r->block, n);
  return true;
}

struct Entry {
  uint16_t tag, type;
  uint64_t count;
  unsigned char field[8];  // the value, or where it lies
};

uint64_t ValueBytes(const Entry &e) {
  uint64_t size = TypeSize(e.type);
  return size != 0 && e.count <= UINT64_MAX / size ? e.count * size : UINT64_MAX;
}

bool InEntry(const Reader &r, const Entry &e) { return ValueBytes(e) <= (r.bigTiff ? 8u : 4u); }

uint64_t ValueOffset(const Reader &r, const Entry &e) {
  return Unsigned(e.field, r.bigTiff ? 8 : 4, r.bigEndian);
}

// Why a read that failed did: the system, or the file ending before it.
bool CutShort(const Reader &r, std::string *reason, const char *what) {
  if (r.failed) return Refuse(reason, "can't read the TIFF file");
  return Refuse(reason, "%s lies past the end of the file", what);
}

// The entries of the IFD at `ifd` and where the next one starts.
bool ReadEntries(Reader *r, uint64_t ifd, std::vector<Entry> *entries, uint64_t *next,
                 std::string *reason) {
  size_t countSize = r->bigTiff ? 8 : 2, entrySize = r->bigTiff ? 20 : 12;
  size_t fieldSize = r->bigTiff ? 8 : 4;
  unsigned char head[8];
  if (!ReadBytes(r, ifd, head, countSize)) return CutShort(*r, reason, "its IFD");
  uint64_t count = Unsigned(head, countSize, r->bigEndian);
  if (count == 0) return Refuse(reason, "its IFD holds no tags");
  if (count > kMostEntries)
    return Refuse(reason, "its IFD claims %" PRIu64 " tags, more than %" PRIu64, count,
                  kMostEntries);
  if (count > r->entriesLeft)
    return Refuse(reason, "more than %zu tags in the IFDs of one file", kMostTiffEntriesInFile);
  r->entriesLeft -= count;
  std::vector<unsigned char> table(size_t(count) * entrySize + fieldSize);
  if (!ReadBytes(r, ifd + countSize, table.data(), table.size()))
    return CutShort(*r, reason, "its IFD");
  entries->resize(size_t(count));
  for (size_t i = 0; i < count; i++) {
    const unsigned char *p = table.data() + i * entrySize;
    Entry &e = (*entries)[i];
    e.tag = uint16_t(Unsigned(p, 2, r->bigEndian));
    e.type = uint16_t(Unsigned(p + 2, 2, r->bigEndian));
    e.count = Unsigned(p + 4, r->bigTiff ? 8 : 4, r->bigEndian);
    std::memset(e.field, 0, sizeof e.field);
    std::memcpy(e.field, p + (r->bigTiff ? 12 : 8), fieldSize);
  }
  *next = Unsigned(table.data() + size_t(count) * entrySize, fieldSize, r->bigEndian);
  return true;
}

const Entry *Find(const std::vector<Entry> &entries, uint16_t tag) {
  for (const Entry &e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

bool IntegerType(const Reader &r, uint16_t type) {
  return type == kByte || type == kShort || type == kLong || (r.bigTiff && type == kLong8);
}

// Values first .. first + n - 1 of an integer tag.
bool ReadIntegers(Reader *r, const Entry &e, size_t n, std::vector<uint64_t> *out,
                  std::string *reason, const char *name) {
  if (!IntegerType(*r, e.type))
    return Refuse(reason, "its %s tag has type %u, not an integer type", name, unsigned(e.type));
  if (e.count < n)
    return Refuse(reason, "its %s tag holds %" PRIu64 " values, not %zu", name, e.count, n);
  size_t size = size_t(TypeSize(e.type));
  std::vector<unsigned char> bytes(n * size);
  if (InEntry(*r, e)) {
    std::memcpy(bytes.data(), e.field, n * size);
  } else if (!ReadBytes(r, ValueOffset(*r, e), bytes.data(), bytes.size())) {
    char what[64];
    std::snprintf(what, sizeof what, "its %s tag's value", name);
    return CutShort(*r, reason, what);
  }
  out->resize(n);
  for (size_t i = 0; i < n; i++) (*out)[i] = Unsigned(bytes.data() + i * size, size, r->bigEndian);
  return true;
}

// One value of a tag that holds one, or `fallback` when it is absent.
bool ReadScalar(Reader *r, const std::vector<Entry> &entries, uint16_t tag, const char *name,
                uint64_t fallback, uint64_t *value, std::string *reason) {
  const Entry *e = Find(entries, tag);
  *value = fallback;
  if (e == nullptr) return true;
  std::vector<uint64_t> v;
  if (!ReadIntegers(r, *e, 1, &v, reason, name)) return false;
  *value = v[0];
  // A value a sample (PerSample below), or a list.
  r->libtiffOtherwise |= e->count != 1 && tag != kSampleFormat && tag != kExtraSamples;
  return true;
}

// ---- resolution

// A resolution tag's first value as MuPDF takes it: a RATIONAL's whole
// quotient in 32-bit unsigned arithmetic (UINT_MAX for a zero denominator),
// BYTE, SHORT and LONG as they are, any other type 0; and as libtiff (so
// libgxps) takes it, a real number (0 for a zero denominator).
struct Resolution {
  uint32_t mupdf = 0;
  double libtiff = 0;
  bool present = false;
};

bool ReadResolution(Reader *r, const std::vector<Entry> &entries, uint16_t tag, Resolution *out,
                    std::string *reason) {
  const Entry *e = Find(entries, tag);
  *out = Resolution();
  if (e == nullptr || e->count == 0) return true;
  out->present = true;
  unsigned char bytes[8];
  size_t size = size_t(TypeSize(e->type));
  if (size == 0) return true;
  if (InEntry(*r, *e)) std::memcpy(bytes, e->field, size);
  else if (!ReadBytes(r, ValueOffset(*r, *e), bytes, size))
    return CutShort(*r, reason, "its resolution");
  if (e->type == kRational) {
    uint32_t num = uint32_t(Unsigned(bytes, 4, r->bigEndian));
    uint32_t den = uint32_t(Unsigned(bytes + 4, 4, r->bigEndian));
    out->mupdf = den != 0 ? num / den : UINT32_MAX;
    out->libtiff = den != 0 ? double(float(double(num) / double(den))) : 0;
  } else if (e->type == kByte || e->type == kShort || e->type == kLong) {
    out->mupdf = uint32_t(Unsigned(bytes, size, r->bigEndian));
    out->libtiff = double(float(out->mupdf));
  } else {
    out->libtiff = -1;  // another reading than MuPDF's: never alike
  }
  return true;
}

// MuPDF's rule: inches as they are, centimetres times 254 / 100 (in 32-bit
// unsigned arithmetic), any other unit 96 both ways, and 96 both ways when
// either is 0. Past INT_MAX MuPDF's value turns negative, which shows
// nothing right; such an axis gets 96, stated in the page's container.
void MupdfDpi(uint32_t x, uint32_t y, uint64_t unit, int32_t *xdpi, int32_t *ydpi) {
  if (unit == 3) {
    x = x * 254u / 100u;
    y = y * 254u / 100u;
  } else if (unit != 2) {
    x = y = kDefaultDpi;
  }
  if (x == 0 || y == 0) x = y = kDefaultDpi;
  *xdpi = x <= uint32_t(INT32_MAX) ? int32_t(x) : kDefaultDpi;
  *ydpi = y <= uint32_t(INT32_MAX) ? int32_t(y) : kDefaultDpi;
}

// libgxps: 96 for an axis without its tag, for no unit and for a unit that
// is neither inch nor centimetre; centimetres times 2.54.
double GxpsDpi(const Resolution &r, bool hasUnit, uint64_t unit) {
  if (!hasUnit || !r.present) return kDefaultDpi;
  if (unit == 2) return r.libtiff;
  if (unit == 3) return r.libtiff * 2.54;
  return kDefaultDpi;
}

bool Alike(double gxps, int32_t mupdf) { return std::fabs(gxps - double(mupdf)) < 1e-3; }

// ---- what the readers draw

const char *CompressionName(uint32_t c) {
  switch (c) {
    case kOldJpeg: return "old-style JPEG";
    case 34925: return "LZMA";
    case 50000: return "ZSTD";
    case 50001: return "WebP";
    case 50002: case 52546: return "JPEG XL";
    case 34712: return "JPEG 2000";
    case 32809: return "ThunderScan";
    case 34676: case 34677: return "SGI LogLuv";
    case 34887: return "LERC";
    case 34661: return "JBIG";
    default: return "unknown";
  }
}

bool Drawn(uint32_t c) {
  return c == kNone || c == kCcittRle || c == kCcittG3 || c == kCcittG4 || c == kLzw ||
         c == kOldJpeg || c == kJpeg || c == kDeflate || c == kDeflateOld || c == kPackBits;
}

const char *PhotometricName(uint32_t p) {
  switch (p) {
    case 4: return "transparency mask";
    case 8: case 9: case 10: return "CIE L*a*b*";
    case 32844: case 32845: return "SGI LogLuv";
    case 32803: return "colour filter array";
    case 34892: return "linear raw";
    default: return "unknown";
  }
}

// Colour samples a pixel, or 0 for a photometric interpretation that both
// readers do not draw alike.
uint32_t ColourSamples(uint32_t photometric) {
  switch (photometric) {
    case kWhiteIsZero: case kBlackIsZero: case kPalette: return 1;
    case kRgb: case kYCbCr: return 3;
    case kSeparated: return 4;
    default: return 0;
  }
}

// How messages name the colours of a photometric interpretation both
// readers draw.
const char *ColourName(uint32_t photometric) {
  switch (photometric) {
    case kWhiteIsZero: case kBlackIsZero: return "gray";
    case kPalette: return "palette";
    case kRgb: return "RGB";
    case kSeparated: return "CMYK";
    case kYCbCr: return "YCbCr";
    default: return PhotometricName(photometric);
  }
}

ColourModel ColourOf(uint32_t photometric) {
  switch (photometric) {
    case kRgb: case kYCbCr: return ColourModel::kRgb;
    case kSeparated: return ColourModel::kCmyk;
    case kPalette: return ColourModel::kPalette;
    default: return ColourModel::kGray;
  }
}

bool PowerOfTwoUpTo16(uint64_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

// A tag of a value a sample as libtiff reads it: one value, or one a sample
// (it reads every value there is, and opens no file past the end).
void PerSample(Reader *r, const std::vector<Entry> &entries, uint16_t tag, uint32_t samples) {
  const Entry *e = Find(entries, tag);
  r->libtiffOtherwise |= e != nullptr && e->count != 1 && e->count != samples;
}

// Every sample of a pixel the same size, as MuPDF reads only the first.
bool ReadBits(Reader *r, const std::vector<Entry> &entries, uint32_t samples, uint32_t *bits,
              std::string *reason) {
  const Entry *e = Find(entries, kBitsPerSample);
  *bits = 1;
  if (e == nullptr) return true;
  std::vector<uint64_t> v;
  size_t n = size_t(std::min<uint64_t>(e->count, samples));
  if (!ReadIntegers(r, *e, std::max<size_t>(n, 1), &v, reason, "BitsPerSample")) return false;
  for (uint64_t b : v)
    if (b != v[0]) return Refuse(reason, "samples of different sizes (BitsPerSample)");
  *bits = uint32_t(std::min<uint64_t>(v[0], UINT32_MAX));
  return true;
}

// The checks of compression, colour and layout that decide whether both
// readers draw the page as it is; a page they would not is refused.
struct Layout {
  uint64_t planar, predictor, sampleFormat, extraKind, inkSet, t4, t6;
  uint32_t extras;
};

bool CheckCompression(const TiffPage &p, const Layout &l, std::string *reason) {
  uint32_t c = p.compression;
  if (!Drawn(c))
    return Refuse(reason, "compression %u (%s), which MuPDF does not draw", unsigned(c),
                  CompressionName(c));
  bool fax = c == kCcittRle || c == kCcittG3 || c == kCcittG4;
  if (fax && (p.bits != 1 || p.samples != 1 || p.photometric > kBlackIsZero))
    return Refuse(reason, "CCITT compression of other than one bilevel sample a pixel");
  if ((c == kCcittG3 && (l.t4 & 2) != 0) || (c == kCcittG4 && (l.t6 & 2) != 0))
    return Refuse(reason, "CCITT data with uncompressed runs, which MuPDF does not decode");
  bool jpeg = c == kJpeg || c == kOldJpeg;
  if (jpeg && (p.bits != 8 || l.extras != 0))
    return p.bits != 8 ? Refuse(reason, "JPEG compression of %u-bit samples, which the XPS "
                                        "readers do not decode: they take 8-bit JPEG alone",
                                unsigned(p.bits))
                       : Refuse(reason, "JPEG compression of %s samples with alpha, which the "
                                        "XPS readers do not draw", ColourName(p.photometric));
  if (p.photometric == kYCbCr && !jpeg)
    return Refuse(reason, "YCbCr samples outside JPEG compression, which the XPS readers "
                          "do not draw alike");
  bool predicted = c == kLzw || c == kDeflate || c == kDeflateOld;
  if (l.predictor != 1 && (!predicted || l.predictor != 2))
    return Refuse(reason, "predictor %" PRIu64 " with compression %u, which MuPDF does not undo",
                  l.predictor, unsigned(c));
  if (l.predictor == 2 && p.bits < 8)
    return Refuse(reason, "predictor 2 on samples of fewer than 8 bits");
  // MuPDF undoes it on the bytes as read, before putting them in its order:
  // a big-endian page shows black, a little-endian one darker than it is.
  if (l.predictor == 2 && p.bits == 16)
    return Refuse(reason, "predictor 2 on 16-bit samples, which MuPDF undoes wrongly");
  return true;
}

bool CheckColour(const TiffPage &p, const Layout &l, std::string *reason) {
  uint32_t colours = ColourSamples(p.photometric);
  if (colours == 0)
    return Refuse(reason, "photometric interpretation %u (%s), which the XPS readers do not "
                          "draw alike", unsigned(p.photometric), PhotometricName(p.photometric));
  if (p.samples < colours)
    return Refuse(reason, "%u samples a pixel where its colours need %u", unsigned(p.samples),
                  unsigned(colours));
  if (!PowerOfTwoUpTo16(p.bits)) return Refuse(reason, "%u bits a sample", unsigned(p.bits));
  if (l.sampleFormat != 1)
    return Refuse(reason, "samples of sample format %" PRIu64 ", which MuPDF reads as unsigned "
                          "integers", l.sampleFormat);
  if (l.extras > 1) return Refuse(reason, "%u extra samples a pixel", unsigned(l.extras));
  if (l.extras == 1 && l.extraKind != 1 && l.extraKind != 2)
    return Refuse(reason, "an extra sample that is not alpha");
  if (l.extras == 1 && (p.bits != 8 || (p.photometric != kBlackIsZero && p.photometric != kRgb &&
                                        p.photometric != kWhiteIsZero)))
    return Refuse(reason, "alpha beside %u-bit %s samples, which the XPS readers draw alike "
                          "only beside 8-bit gray or RGB", unsigned(p.bits),
                  ColourName(p.photometric));
  if (p.bits == 16 && p.samples != 1)
    return Refuse(reason, "16-bit %s samples, %u a pixel, which MuPDF draws wrongly: it draws "
                          "16-bit samples alike only as one gray sample a pixel",
                  ColourName(p.photometric), unsigned(p.samples));
  if (p.photometric == kPalette && p.bits > 8)
    return Refuse(reason, "a palette of %u-bit indexes", unsigned(p.bits));
  if (p.photometric == kSeparated && (l.inkSet != 1 || p.bits != 8))
    return Refuse(reason, "separated samples that are not 8-bit CMYK");
  if (p.photometric != kSeparated && p.photometric != kRgb && p.photometric != kYCbCr &&
      p.bits != 8 && p.samples > 1)
    return Refuse(reason, "%u samples a pixel of %u bits", unsigned(p.samples), unsigned(p.bits));
  if ((p.photometric == kRgb || p.photometric == kYCbCr) && p.bits != 8)
    return Refuse(reason, "%u-bit RGB samples, which MuPDF draws wrongly", unsigned(p.bits));
  if (p.fillOrder == 2 && p.bits != 1)
    return Refuse(reason, "fill order 2 on samples of more than one bit");
  if (p.fillOrder != 1 && p.fillOrder != 2)
    return Refuse(reason, "fill order %u", unsigned(p.fillOrder));
  if (l.planar != 1 && (l.planar != 2 || p.samples > 1))
    return Refuse(reason, "samples in separate planes, which MuPDF does not draw "
                          "(`tiffcp -p contig` interleaves them)");
  return true;
}

// Bytes a row takes uncompressed.
uint64_t RowBytes(const TiffPage &p) {
  return (uint64_t(p.header.width) * p.samples * p.bits + 7) / 8;
}

// MuPDF's own bound ("image too large"), in its unsigned arithmetic.
bool TooLargeForMupdf(const TiffPage &p) {
  uint32_t w = uint32_t(p.header.width), h = uint32_t(p.header.height);
  return h > UINT_MAX / w / (p.samples + 2) / (p.bits / 8 + 1);
}

// Offsets and lengths of the strips the rows need (or the tiles the page
// needs), each within the file, none empty, none overlapping another (which
// would make a part larger than the file from a few bytes of tags).
bool ReadStrips(Reader *r, const std::vector<Entry> &entries, TiffPage *p, std::string *reason) {
  bool tiled = p->tiled;
  const char *chunk = tiled ? "tile" : "strip";
  const Entry *offsets = Find(entries, tiled ? kTileOffsets : kStripOffsets);
  const Entry *counts = Find(entries, tiled ? kTileByteCounts : kStripByteCounts);
  uint64_t width = uint64_t(p->header.width), height = uint64_t(p->header.height);
  uint64_t chunkRows = tiled ? p->tileLength : p->rowsPerStrip;
  uint64_t across = tiled ? (width + p->tileWidth - 1) / p->tileWidth : 1;
  uint64_t strips = across * ((height + chunkRows - 1) / chunkRows);
  if (offsets == nullptr) return Refuse(reason, "no %ss (%s)", chunk, tiled ? "TileOffsets" : "StripOffsets");
  if (strips > kMostTiffStrips)
    return Refuse(reason, "%" PRIu64 " %ss, more than %zu", strips, chunk, kMostTiffStrips);
  if (strips > r->stripsLeft)
    return Refuse(reason, "more than %zu %ss in the pages of one file", kMostTiffStripsInFile, chunk);
  r->stripsLeft -= strips;
  std::vector<uint64_t> at, length;
  if (!ReadIntegers(r, *offsets, size_t(strips), &at, reason, tiled ? "TileOffsets" : "StripOffsets"))
    return false;
  // A tile holds its whole size, past the page's edges too.
  uint64_t row = tiled ? (uint64_t(p->tileWidth) * p->samples * p->bits + 7) / 8 : RowBytes(*p);
  auto rowsOf = [&](uint64_t i) {
    return tiled || i + 1 < strips ? chunkRows : height - i * chunkRows;
  };
  if (counts != nullptr) {
    if (!ReadIntegers(r, *counts, size_t(strips), &length, reason,
                      tiled ? "TileByteCounts" : "StripByteCounts"))
      return false;
  } else if (p->compression == kNone && !tiled) {  // both readers reckon them so
    length.resize(size_t(strips));
    for (size_t i = 0; i < strips; i++) length[i] = row * rowsOf(i);
  } else {
    return Refuse(reason, "no %s lengths (%s)", chunk, tiled ? "TileByteCounts" : "StripByteCounts");
  }
  r->libtiffOtherwise |= p->compression == kNone && !tiled && strips > 2 && length[0] != length[1];
  p->strips.resize(size_t(strips));
  for (size_t i = 0; i < strips; i++) {
    uint64_t rows = rowsOf(i);
    if (length[i] == 0) return Refuse(reason, "%s %zu is empty", chunk, i + 1);
    if (at[i] > r->in->size || length[i] > r->in->size - at[i])
      return Refuse(reason, "%s %zu lies past the end of the file", chunk, i + 1);
    if (p->compression == kNone && length[i] < row * rows)
      return Refuse(reason, "%s %zu holds %" PRIu64 " bytes where its rows need %" PRIu64,
                    chunk, i + 1, length[i], row * rows);
    // Bytes past an uncompressed strip's rows mean nothing to either reader;
    // libtiff even takes lengths that differ as damage and reckons its own.
    if (p->compression == kNone) length[i] = row * rows;
    p->strips[i] = TiffStrip{at[i], length[i]};
  }
  std::vector<TiffStrip> sorted(p->strips);
  std::sort(sorted.begin(), sorted.end(),
            [](const TiffStrip &a, const TiffStrip &b) { return a.offset < b.offset; });
  for (size_t i = 1; i < sorted.size(); i++)
    if (sorted[i].offset < sorted[i - 1].offset + sorted[i - 1].length)
      return Refuse(reason, "%ss overlap at byte %" PRIu64 " of the file", chunk, sorted[i].offset);
  return true;
}

// The source's colour map is copied where both readers read it alike.
bool Palette(const TiffPage &p) { return p.photometric == kPalette && p.colourMap.empty(); }
bool Jpeg(const TiffPage &p) { return p.compression == kJpeg; }
bool YCbCr(const TiffPage &p) { return p.photometric == kYCbCr; }

const uint16_t kUndefined = 7;
const CopiedKind kCopied[] = {
    {kColorMap, kShort, kShort, 0, Palette},
    {kJpegTables, kUndefined, kByte, 0, Jpeg},
    {kYCbCrCoefficients, kRational, kRational, 3, YCbCr},
    {kYCbCrSubSampling, kShort, kShort, 2, YCbCr},
    {kYCbCrPositioning, kShort, kShort, 1, YCbCr},
    {kReferenceBlackWhite, kRational, kRational, 6, YCbCr},
    {kIccProfile, kUndefined, kByte, 0, Any},
};

bool ReadCopied(Reader *r, const std::vector<Entry> &entries, TiffPage *p, std::string *reason) {
  for (const CopiedKind &k : kCopied) {
    const Entry *e = Find(entries, k.tag);
    if (e == nullptr || !k.wanted(*p)) continue;
    uint64_t bytes = ValueBytes(*e);
    uint16_t tag = k.tag;
    if ((e->type != k.type && e->type != k.type2) || (k.count != 0 && e->count != k.count) ||
        e->count == 0 || e->count > UINT32_MAX)
      return Refuse(reason, "its tag %u has type %u and %" PRIu64 " values", unsigned(tag),
                    unsigned(e->type), e->count);
    TiffCopiedTag c;
    c.tag = tag;
    c.type = e->type;
    c.count = uint32_t(e->count);
    c.bytes = bytes;
    c.inEntry = InEntry(*r, *e);
    if (c.inEntry) {
      std::memcpy(c.value, e->field, sizeof c.value);
    } else {
      c.offset = ValueOffset(*r, *e);
      if (c.offset > r->in->size || bytes > r->in->size - c.offset)
        return Refuse(reason, "its tag %u's value lies past the end of the file", unsigned(tag));
    }
    p->copied.push_back(c);
  }
  return true;
}

// ---- JPEG data

// JPEG markers.
const unsigned kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kDht = 0xC4, kDac = 0xCC,
               kDri = 0xDD, kCom = 0xFE, kApp0 = 0xE0, kApp14 = 0xEE, kApp15 = 0xEF;

bool IsFrameMarker(unsigned m) {
  return m >= 0xC0 && m <= 0xCF && m != kDht && m != 0xC8 && m != kDac;
}

// What a JPEG stream says before its first scan, as libjpeg (inside both
// readers) takes it.
struct JpegFrame {
  bool defined[4] = {};  // quantisation tables
  unsigned components = 0;
  unsigned char id[4] = {}, table[4] = {};
  bool jfif = false;
  int adobeTransform = -1;  // -1: no Adobe segment
};

// One segment: its marker and what it holds, at `at` of the file.
struct Segment {
  unsigned marker = 0;
  std::vector<unsigned char> value;
};

// One segment at `at`, of which at most `most` bytes of its value are read.
bool ReadSegment(Reader *r, uint64_t at, uint64_t end, size_t most, Segment *s, uint64_t *next) {
  unsigned char head[4];
  if (at > end || end - at < 2 || !ReadBytes(r, at, head, 2) || head[0] != 0xFF) return false;
  s->marker = head[1];
  s->value.clear();
  if (s->marker == kSoi || s->marker == kEoi || s->marker == kSos) {
    *next = at + 2;
    return true;
  }
  if (end - at < 4 || !ReadBytes(r, at + 2, head + 2, 2)) return false;
  uint64_t length = uint64_t(head[2]) << 8 | head[3];
  if (length < 2 || end - at - 2 < length) return false;
  s->value.resize(size_t(std::min<uint64_t>(length - 2, most)));
  *next = at + 2 + length;
  return ReadBytes(r, at + 4, s->value.data(), s->value.size());
}

// The segments of the stream at `at` up to its first scan; false for a
// stream that breaks or ends before it.
bool ReadJpegFrame(Reader *r, uint64_t at, uint64_t end, JpegFrame *f) {
  Segment s;
  if (!ReadSegment(r, at, end, 0, &s, &at) || s.marker != kSoi) return false;
  for (;;) {
    // Of the others than tables and the frame, the first bytes name them.
    unsigned char marker[2];
    if (!ReadBytes(r, at, marker, 2)) return false;
    bool whole = marker[1] == kDqt || IsFrameMarker(marker[1]);
    if (!ReadSegment(r, at, end, whole ? SIZE_MAX : 12, &s, &at)) return false;
    const std::vector<unsigned char> &v = s.value;
    if (s.marker == kSos) return true;
    if (s.marker == kSoi || s.marker == kEoi) return false;
    if (s.marker == kDqt) {
      for (size_t i = 0; i < v.size(); i += 1 + (v[i] >> 4 ? 128 : 64))
        if ((v[i] & 15) < 4) f->defined[v[i] & 15] = true;
    } else if (IsFrameMarker(s.marker) && v.size() >= 6) {
      f->components = std::min<unsigned>(v[5], 4);
      for (unsigned c = 0; c < f->components && 6 + 3 * c + 2 < v.size(); c++) {
        f->id[c] = v[6 + 3 * c];
        f->table[c] = v[8 + 3 * c];
      }
    } else if (s.marker == kApp0 && v.size() >= 5 && std::memcmp(v.data(), "JFIF", 5) == 0) {
      f->jfif = true;
    } else if (s.marker == kApp14 && v.size() >= 12 && std::memcmp(v.data(), "Adobe", 5) == 0) {
      f->adobeTransform = v[11];
    }
  }
}

// libjpeg's rule for three components: JFIF means YCbCr; else an Adobe
// segment's transform 0 means RGB; else components named R, G, B do.
bool RgbCoded(const JpegFrame &f) {
  if (f.components != 3 || f.jfif) return false;
  if (f.adobeTransform >= 0) return f.adobeTransform == 0;
  return f.id[0] == 'R' && f.id[1] == 'G' && f.id[2] == 'B';
}

// Old-style JPEG both readers draw only where the page is one strip holding a
// whole JPEG stream: MuPDF decodes each strip as a stream of its own and
// reads none of the old tags that point at tables elsewhere (which libtiff
// then needs no more either, so the container leaves them out). libtiff
// takes such data as YCbCr whatever its Photometric says, MuPDF as the tag
// says: a page marked RGB over YCbCr data is stated YCbCr (*restated), one of
// RGB-coded data refused.
bool CheckOldJpeg(Reader *r, TiffPage *p, bool *restated, std::string *reason) {
  *restated = false;
  if (p->compression != kOldJpeg) return true;
  unsigned char start[3];
  bool whole = p->strips.size() == 1 && p->strips[0].length > sizeof start &&
               ReadBytes(r, p->strips[0].offset, start, sizeof start) && start[0] == 0xFF &&
               start[1] == 0xD8 && start[2] == 0xFF;
  if (!whole && r->failed) return Refuse(reason, "can't read the TIFF file");
  if (!whole)
    return Refuse(reason, "old-style JPEG compression (6) that is not one strip holding a whole "
                          "JPEG stream, which MuPDF does not draw");
  JpegFrame f;
  const TiffStrip &s = p->strips[0];
  if (!ReadJpegFrame(r, s.offset, s.offset + s.length, &f)) {
    if (r->failed) return Refuse(reason, "can't read the TIFF file");
    return Refuse(reason, "old-style JPEG whose stream breaks off before its first scan");
  }
  for (unsigned c = 0; c < f.components; c++)
    if (f.table[c] >= 4 || !f.defined[f.table[c]])
      return Refuse(reason, "old-style JPEG whose stream uses quantisation table %u without "
                            "defining it before its first scan, which no reader draws",
                    unsigned(f.table[c]));
  if (RgbCoded(f))
    return Refuse(reason, "old-style JPEG of RGB-coded data, which libtiff draws as YCbCr");
  if (p->photometric == kRgb) {
    p->photometric = kYCbCr;
    *restated = true;
  }
  return true;
}

// Each strip of a JPEG (7) page is a JPEG stream from its start marker, and
// the JPEG tables, where there are any, a stream of tables alone: the
// readers draw a page of anything else blank.
// Tables alone take a few kilobytes.
const size_t kMostJpegTables = 65536;

bool CheckJpegData(Reader *r, const TiffPage &p, std::string *reason) {
  if (p.compression != kJpeg) return true;
  for (size_t i = 0; i < p.strips.size(); i++) {
    unsigned char start[2];
    if (!ReadBytes(r, p.strips[i].offset, start, 2)) return CutShort(*r, reason, "a strip");
    if (start[0] != 0xFF || start[1] != kSoi)
      return Refuse(reason, "JPEG strip %zu that does not start with a JPEG start marker "
                            "(FF D8), which no reader draws", i + 1);
  }
  for (const TiffCopiedTag &c : p.copied) {
    if (c.tag != kJpegTables) continue;
    if (c.bytes > kMostJpegTables)
      return Refuse(reason, "JPEG tables (JPEGTables) of %" PRIu64 " bytes, more than %zu",
                    c.bytes, kMostJpegTables);
    Reader values = *r;  // a copy: the value lies anywhere in the file
    TiffInput in;
    if (!c.inEntry) {
      in = *r->in;
    } else {
      in.data = c.value;
      in.size = c.bytes;
    }
    values.in = &in;
    uint64_t at = c.inEntry ? 0 : c.offset, end = at + c.bytes;
    Segment s;
    bool ok = ReadSegment(&values, at, end, 0, &s, &at) && s.marker == kSoi;
    while (ok && at < end) {
      ok = ReadSegment(&values, at, end, 0, &s, &at) &&
           (s.marker == kDqt || s.marker == kDht || s.marker == kDac || s.marker == kDri ||
            s.marker == kCom || (s.marker >= kApp0 && s.marker <= kApp15) ||
            (s.marker == kEoi && at == end));
      if (s.marker == kEoi) break;
    }
    if (!ok || s.marker != kEoi) {
      if (values.failed) return Refuse(reason, "can't read the TIFF file");
      return Refuse(reason, "JPEG tables (JPEGTables) that are not a stream of tables alone "
                            "from FF D8 to FF D9, which no reader draws");
    }
  }
  return true;
}

// The colour map must hold three values for every index, as both readers
// look them up.
bool CheckColourMap(const std::vector<Entry> &entries, const TiffPage &p, std::string *reason) {
  const Entry *e = Find(entries, kColorMap);
  if (p.photometric != kPalette) return true;
  if (p.bits > 16)  // a colour map holds 3 x 2^bits SHORT values, at most 65536 colours
    return Refuse(reason, "a palette page of %u-bit indexes, more than a colour map holds",
                  unsigned(p.bits));
  uint64_t wanted = uint64_t(3) << p.bits;
  if (e == nullptr) return Refuse(reason, "a palette page without its colour map");
  if (e->type != kShort && e->type != kLong)
    return Refuse(reason, "a colour map of type %u, where TIFF stores SHORT values",
                  unsigned(e->type));
  if (e->count != wanted)
    return Refuse(reason, "a colour map of %" PRIu64 " values where its %u-bit indexes need %" PRIu64
                  " (three for each of %u colours)", e->count, unsigned(p.bits), wanted,
                  1u << p.bits);
  return true;
}

// MuPDF takes each colour map entry's first stored byte (the low byte in a
// little-endian file) as its 8-bit colour; libtiff as TiffColourMapShift
// says. Where the two differ for any entry (ImageMagick's maps of 16-bit
// colours, maps of value x 256 or of 8-bit values), the container restates
// each entry as libtiff's value times 257, whose two bytes are alike. A map
// of LONG values (which libtiff takes where each fits 16 bits) is restated
// as SHORT values, the type MuPDF and the standard expect.
bool ReadColourMap(Reader *r, const std::vector<Entry> &entries, TiffPage *p,
                   std::string *reason) {
  p->colourMap.clear();
  if (p->photometric != kPalette) return true;
  std::vector<uint64_t> v;
  if (!ReadIntegers(r, *Find(entries, kColorMap), size_t(3) << p->bits, &v, reason, "ColorMap"))
    return false;
  uint64_t largest = *std::max_element(v.begin(), v.end());
  if (largest > UINT16_MAX)
    return Refuse(reason, "a colour map of LONG values up to %" PRIu64 ", past the 65535 of "
                          "a colour", largest);
  unsigned shift = TiffColourMapShift(largest);
  bool alike = Find(entries, kColorMap)->type == kShort;
  for (uint64_t x : v) alike = alike && (r->bigEndian ? x >> 8 : x & 0xFF) == x >> shift;
  if (alike) return true;
  p->colourMap.resize(v.size());
  for (size_t i = 0; i < v.size(); i++) p->colourMap[i] = uint16_t((v[i] >> shift) * 257);
  return true;
}

// MuPDF draws no palette page whose rows are shorter than 8 bytes
// ("insufficient data for format").
bool CheckPaletteWidth(const TiffPage &p, std::string *reason) {
  if (p.photometric != kPalette || RowBytes(p) >= 8) return true;
  return Refuse(reason, "a palette page %d pixels wide of %u-bit indexes, rows of fewer than 8 "
                        "bytes, which MuPDF draws blank", p.header.width, unsigned(p.bits));
}

// A tag read twice would be read differently by the two readers (libtiff
// keeps the first, MuPDF the last or fails).
bool CheckDuplicates(const std::vector<Entry> &entries, std::string *reason) {
  std::vector<uint16_t> tags;
  tags.reserve(entries.size());
  for (const Entry &e : entries) tags.push_back(e.tag);
  std::sort(tags.begin(), tags.end());
  for (size_t i = 1; i < tags.size(); i++)
    if (tags[i] == tags[i - 1])
      return Refuse(reason, "its tag %u appears more than once", unsigned(tags[i]));
  return true;
}

bool IsTiled(const std::vector<Entry> &entries) {
  return Find(entries, kTileWidth) || Find(entries, kTileLength) || Find(entries, kTileOffsets) ||
         Find(entries, kTileByteCounts);
}

// The tiled kinds both readers draw exactly as their stripped copies, whose
// container carries the tiles as they are: 8-bit gray or RGB (YCbCr only
// inside JPEG) without alpha, uncompressed, LZW, Deflate or JPEG, in tiles
// of a multiple of 16 pixels each way as TIFF asks, none much larger than
// the page (each reader holds a whole tile). Not with a predictor: MuPDF
// undoes it along the page's rows rather than each tile's, which is wrong
// wherever a row of tiles holds more than one. Uncompressed tiles only of
// a multiple of 32 pixels each way: libgxps draws nothing for some others
// (16 x 16, 48 x 48, 16 x 32). Sets the tile size.
bool TilesDrawn(Reader *r, const std::vector<Entry> &entries, TiffPage *p, const Layout &l) {
  uint64_t w, h;
  std::string ignored;  // a tag that cannot be read leaves the page to libtiff's judging
  if (!Find(entries, kTileOffsets) || !Find(entries, kTileByteCounts) ||
      !ReadScalar(r, entries, kTileWidth, "TileWidth", 0, &w, &ignored) ||
      !ReadScalar(r, entries, kTileLength, "TileLength", 0, &h, &ignored))
    return false;
  uint32_t c = p->compression, ph = p->photometric;
  bool colours = (ph == kBlackIsZero && p->samples == 1) || (ph == kRgb && p->samples == 3) ||
                 (ph == kYCbCr && p->samples == 3 && c == kJpeg);
  bool coded = c == kNone || c == kLzw || c == kDeflate || c == kDeflateOld || c == kJpeg;
  if (!colours || !coded || p->bits != 8 || l.extras != 0 || l.planar != 1 || l.predictor != 1 ||
      l.sampleFormat != 1 || p->fillOrder != 1 || w == 0 || h == 0 || w % 16 || h % 16 ||
      (c == kNone && (w % 32 || h % 32)) ||
      w > std::max<uint64_t>(256, uint64_t(p->header.width) + 15) ||
      h > std::max<uint64_t>(256, uint64_t(p->header.height) + 15))
    return false;
  p->tiled = true;
  p->tileWidth = uint32_t(w);
  p->tileLength = uint32_t(h);
  return true;
}

bool ReadLayout(Reader *r, const std::vector<Entry> &entries, TiffPage *p, Layout *l,
                std::string *reason) {
  uint64_t compression, photometric, fill, sampleCount;
  if (!ReadScalar(r, entries, kSamplesPerPixel, "SamplesPerPixel", 1, &sampleCount, reason) ||
      !ReadScalar(r, entries, kCompression, "Compression", kNone, &compression, reason) ||
      !ReadScalar(r, entries, kFillOrder, "FillOrder", 1, &fill, reason) ||
      !ReadScalar(r, entries, kPlanarConfiguration, "PlanarConfiguration", 1, &l->planar,
                  reason) ||
      !ReadScalar(r, entries, kPredictor, "Predictor", 1, &l->predictor, reason) ||
      !ReadScalar(r, entries, kSampleFormat, "SampleFormat", 1, &l->sampleFormat, reason) ||
      !ReadScalar(r, entries, kExtraSamples, "ExtraSamples", 0, &l->extraKind, reason) ||
      !ReadScalar(r, entries, kInkSet, "InkSet", 1, &l->inkSet, reason) ||
      !ReadScalar(r, entries, kT4Options, "T4Options", 0, &l->t4, reason) ||
      !ReadScalar(r, entries, kT6Options, "T6Options", 0, &l->t6, reason))
    return false;
  if (Find(entries, kPhotometric) == nullptr)
    return Refuse(reason, "no photometric interpretation");
  if (!ReadScalar(r, entries, kPhotometric, "PhotometricInterpretation", 0, &photometric, reason))
    return false;
  if (sampleCount == 0 || sampleCount > 16)
    return Refuse(reason, "%" PRIu64 " samples a pixel", sampleCount);
  p->samples = uint32_t(sampleCount);
  p->compression = uint32_t(std::min<uint64_t>(compression, UINT32_MAX));
  p->photometric = uint32_t(std::min<uint64_t>(photometric, UINT32_MAX));
  p->fillOrder = uint32_t(std::min<uint64_t>(fill, UINT32_MAX));
  if (!ReadBits(r, entries, p->samples, &p->bits, reason)) return false;
  PerSample(r, entries, kBitsPerSample, p->samples);
  PerSample(r, entries, kSampleFormat, p->samples);
  uint32_t colours = ColourSamples(p->photometric);
  l->extras = p->samples > colours ? p->samples - colours : 0;
  // libtiff takes ExtraSamples' count for the extra samples there are, and
  // opens no file where it is more than the samples.
  const Entry *extra = Find(entries, kExtraSamples);
  r->libtiffOtherwise |= extra != nullptr && extra->count != l->extras;
  if (colours == 0) return true;  // refused for its colours
  if (l->extras > 0 && Find(entries, kExtraSamples) == nullptr)
    return Refuse(reason, "%u samples a pixel where its colours need %u", unsigned(p->samples),
                  unsigned(colours));
  if (l->extras == 0 && Find(entries, kExtraSamples) != nullptr)
    return Refuse(reason, "extra samples that its samples a pixel leave no room for");
  return true;
}

bool ReadSize(Reader *r, const std::vector<Entry> &entries, TiffPage *p, std::string *reason) {
  uint64_t width, height, rows;
  if (Find(entries, kImageWidth) == nullptr || Find(entries, kImageLength) == nullptr)
    return Refuse(reason, "no size (ImageWidth, ImageLength)");
  if (!ReadScalar(r, entries, kImageWidth, "ImageWidth", 0, &width, reason) ||
      !ReadScalar(r, entries, kImageLength, "ImageLength", 0, &height, reason) ||
      !ReadScalar(r, entries, kRowsPerStrip, "RowsPerStrip", UINT32_MAX, &rows, reason))
    return false;
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
    return Refuse(reason, "a size of %" PRIu64 " x %" PRIu64 " pixels", width, height);
  if (rows == 0) return Refuse(reason, "strips of 0 rows");
  p->header.width = int32_t(width);
  p->header.height = int32_t(height);
  p->rowsPerStrip = uint32_t(std::min<uint64_t>(rows, height));
  return true;
}

// Resolution and orientation; `agree` says whether libgxps reads the file's
// resolution as MuPDF does.
bool ReadPlacement(Reader *r, const std::vector<Entry> &entries, TiffPage *p, bool *agree,
                   std::string *reason) {
  Resolution x, y;
  uint64_t unit, orientation;
  if (!ReadResolution(r, entries, kXResolution, &x, reason) ||
      !ReadResolution(r, entries, kYResolution, &y, reason) ||
      !ReadScalar(r, entries, kResolutionUnit, "ResolutionUnit", 2, &unit, reason) ||
      !ReadScalar(r, entries, kOrientation, "Orientation", 1, &orientation, reason))
    return false;
  MupdfDpi(x.mupdf, y.mupdf, unit, &p->header.xdpi, &p->header.ydpi);
  bool hasUnit = Find(entries, kResolutionUnit) != nullptr;
  *agree = Alike(GxpsDpi(x, hasUnit, unit), p->header.xdpi) &&
           Alike(GxpsDpi(y, hasUnit, unit), p->header.ydpi);
  p->header.orientation = orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
  return true;
}

// Tags MuPDF reads none of that libtiff reads only to open no file when
// their type or count is not one it takes, or their values lie past the end
// (Min- and MaxSampleValue, SMin- and SMaxSampleValue, TransferFunction).
bool LibtiffRefusesOnAside(const Reader &r, const std::vector<Entry> &entries, uint32_t samples,
                           uint32_t bits) {
  for (const Entry &e : entries) {
    bool small = e.type == kByte || e.type == kShort;
    bool number = small || e.type == kLong || e.type == kRational || e.type == 11 || e.type == 12;
    bool perSample = e.count == 1 || e.count == samples;
    uint64_t levels = bits < 32 ? uint64_t(1) << bits : 0;
    bool taken;
    switch (e.tag) {
      case 280: case 281: taken = small && perSample; break;
      case 340: case 341: taken = number && perSample; break;
      case 301: taken = e.type == kShort && (e.count == levels || e.count == 3 * levels); break;
      default: continue;
    }
    uint64_t at = ValueOffset(r, e), bytes = ValueBytes(e);
    if (!taken || (!InEntry(r, e) && (at > r.in->size || bytes > r.in->size - at))) return true;
  }
  return false;
}

// Reads and judges the IFD at `ifd`. *reduced when it is a reduced-resolution
// image, which is no page and is not judged; *safe when both readers draw
// the file as it is, were this its only page.
bool ReadIfd(Reader *r, uint64_t ifd, TiffPage *p, bool *reduced, bool *safe, uint64_t *next,
             std::string *reason) {
  std::vector<Entry> entries;
  if (!ReadEntries(r, ifd, &entries, next, reason)) return false;
  r->libtiffOtherwise = false;
  uint64_t subfile, oldSubfile;
  if (!ReadScalar(r, entries, kNewSubfileType, "NewSubfileType", 0, &subfile, reason) ||
      !ReadScalar(r, entries, kSubfileType, "SubfileType", 1, &oldSubfile, reason))
    return false;
  *reduced = IsReducedTiffImage(subfile, oldSubfile);
  if (*reduced) return true;
  p->place.ifd = ifd;
  p->place.bigEndian = r->bigEndian;
  p->place.bigTiff = r->bigTiff;
  p->header = ImageHeader();
  p->header.format = ImageFormat::kTiff;
  p->copied.clear();
  p->strips.clear();
  p->tiled = false;
  p->tileWidth = p->tileLength = 0;
  p->place.decode = false;
  p->undrawn.clear();
  Layout l;
  bool agree, restated;
  if (!CheckDuplicates(entries, reason)) return false;
  if (!ReadSize(r, entries, p, reason) || !ReadLayout(r, entries, p, &l, reason) ||
      !CheckColourMap(entries, *p, reason))
    return false;
  // A page no reader draws as it is is decoded instead: only its size and
  // placement are read here; libtiff judges the rest.
  if (IsTiled(entries) && !TilesDrawn(r, entries, p, l))
    p->undrawn = "tiled, of a kind the XPS readers do not both draw as its stripped copy "
                 "(`tiffcp -s` rewrites it in strips)";
  bool drawn = p->undrawn.empty() && CheckColour(*p, l, &p->undrawn) &&
               CheckCompression(*p, l, &p->undrawn) && CheckPaletteWidth(*p, &p->undrawn);
  if (!drawn) {
    p->place.decode = true;
    *safe = false;
    return ReadPlacement(r, entries, p, &agree, reason);
  }
  if (TooLargeForMupdf(*p))
    return Refuse(reason, "%d x %d pixels, more than MuPDF takes", p->header.width,
                  p->header.height);
  if (!ReadPlacement(r, entries, p, &agree, reason) || !ReadStrips(r, entries, p, reason) ||
      !CheckOldJpeg(r, p, &restated, reason) || !ReadColourMap(r, entries, p, reason) ||
      !ReadCopied(r, entries, p, reason) || !CheckJpegData(r, *p, reason))
    return false;
  p->header.colour = ColourOf(p->photometric);
  p->header.bitDepth = int(p->bits);
  p->header.alpha = l.extras == 1;
  p->predictor = uint32_t(l.predictor);
  p->alphaKind = l.extras == 1 ? uint32_t(l.extraKind) : 0;
  p->faxOptions = uint32_t(std::min<uint64_t>(p->compression == kCcittG4 ? l.t6 : l.t4, UINT32_MAX));
  // libtiff drops the colour map of a palette page that does not state its
  // depth, and then opens no file.
  *safe = agree && !restated && p->colourMap.empty() && !r->bigTiff && l.planar == 1 && p->header.orientation == 1 &&
          Find(entries, kStripByteCounts) != nullptr && !r->libtiffOtherwise &&
          (p->photometric != 3 || Find(entries, kBitsPerSample) != nullptr) &&
          !LibtiffRefusesOnAside(*r, entries, p->samples, p->bits);
  return true;
}

bool ReadFileHeader(Reader *r, uint64_t *first, std::string *reason) {
  unsigned char head[16];
  if (!ReadBytes(r, 0, head, 8)) return CutShort(*r, reason, "its header");
  if (!IsTiffSignature(head, 8)) return Refuse(reason, "not a TIFF file");
  r->bigEndian = head[0] == 'M';
  r->bigTiff = Unsigned(head + 2, 2, r->bigEndian) == 43;
  if (!r->bigTiff) {
    *first = Unsigned(head + 4, 4, r->bigEndian);
    return true;
  }
  if (!ReadBytes(r, 0, head, 16)) return CutShort(*r, reason, "its header");
  if (Unsigned(head + 4, 2, r->bigEndian) != 8 || Unsigned(head + 6, 2, r->bigEndian) != 0)
    return Refuse(reason, "a BigTIFF header with offsets of other than 8 bytes");
  *first = Unsigned(head + 8, 8, r->bigEndian);
  return true;
}

// Camera raw files are TIFF-shaped: their first image is a preview, their
// sensor data needs developing. Told apart by Canon's "CR" after the
// header, DNG's version tag, or a maker's name with the sub-images NEF and
// ARW keep their raw data in. False for anything else, or a first IFD that
// cannot be read (which the page reading then reports).
bool CameraRawKind(Reader *r, uint64_t ifd, const char **kind) {
  unsigned char head[10];
  if (ReadBytes(r, 0, head, sizeof head) && !r->bigTiff && head[8] == 'C' && head[9] == 'R')
    return *kind = "CR2", true;
  std::vector<Entry> entries;
  uint64_t next;
  std::string ignored;
  if (!ReadEntries(r, ifd, &entries, &next, &ignored)) return false;
  if (Find(entries, 50706)) return *kind = "DNG", true;
  const Entry *make = Find(entries, 271);
  char name[6] = {};
  if (!make || !Find(entries, 330) || make->count < 5) return false;
  if (InEntry(*r, *make)) std::memcpy(name, make->field, 5);
  else if (!ReadBytes(r, ValueOffset(*r, *make), name, 5)) return false;
  if (std::memcmp(name, "NIKON", 5) == 0) return *kind = "NEF", true;
  if (std::memcmp(name, "SONY", 4) == 0) return *kind = "ARW", true;
  return false;
}

bool WithImage(size_t image, bool ok, std::string *reason) {
  if (!ok) reason->insert(0, "TIFF image " + std::to_string(image) + ": ");
  return ok;
}

}  // namespace

bool IsReducedTiffImage(uint64_t newSubfileType, uint64_t oldSubfileType) {
  return (newSubfileType & 1) != 0 || oldSubfileType == 2;
}

unsigned TiffColourMapShift(uint64_t largestEntry) { return largestEntry < 256 ? 0 : 8; }

bool FindFirstTiffPage(const TiffInput &in, uint64_t *ifd, std::string *reason) {
  Reader r;
  r.in = &in;
  if (!ReadFileHeader(&r, ifd, reason)) return false;
  std::unordered_set<uint64_t> seen;
  for (size_t images = 0; *ifd != 0; images++) {
    if (images == kMostTiffImages)
      return Refuse(reason, "more than %zu images in one TIFF file", kMostTiffImages);
    if (!seen.insert(*ifd).second)
      return Refuse(reason, "its chain of images runs in a loop after image %zu", images);
    std::vector<Entry> entries;
    uint64_t next, subfile, oldSubfile;
    if (!ReadEntries(&r, *ifd, &entries, &next, reason) ||
        !ReadScalar(&r, entries, kNewSubfileType, "NewSubfileType", 0, &subfile, reason) ||
        !ReadScalar(&r, entries, kSubfileType, "SubfileType", 1, &oldSubfile, reason))
      return WithImage(images + 1, false, reason);
    if (!IsReducedTiffImage(subfile, oldSubfile)) return true;
    *ifd = next;
  }
  return Refuse(reason, "a TIFF file without a full-size image");
}

bool IsTiffSignature(const unsigned char *head, size_t n) {
  if (n < 4) return false;
  for (const unsigned char *s : kTiffSignatures)
    if (std::memcmp(head, s, 4) == 0) return true;
  return false;
}

bool ReadTiffPages(const TiffInput &in, std::vector<TiffPageFacts> *pages, std::string *reason,
                   size_t most, const std::function<void(TiffPage &)> *each) {
  Reader r;
  r.in = &in;
  uint64_t ifd = 0;
  if (!ReadFileHeader(&r, &ifd, reason)) return false;
  const char *raw;
  if (CameraRawKind(&r, ifd, &raw))
    return Refuse(reason, "%s %s camera raw file, which must be developed into a picture first",
                  raw[0] == 'A' ? "an" : "a", raw);
  std::unordered_set<uint64_t> seen;
  size_t first = pages->size(), images = 0;
  bool safe = false, firstIsPage = false;
  for (; ifd != 0 && pages->size() - first < most; images++) {
    TiffPage page;  // afresh, as ReadTiffPage's
    if (images == kMostTiffImages)
      return Refuse(reason, "more than %zu images in one TIFF file", kMostTiffImages);
    if (!seen.insert(ifd).second)
      return Refuse(reason, "its chain of images runs in a loop after image %zu", images);
    bool reduced, pageSafe = false;
    uint64_t next;
    if (!WithImage(images + 1, ReadIfd(&r, ifd, &page, &reduced, &pageSafe, &next, reason), reason))
      return false;
    if (!reduced) {
      if (images == 0) {
        firstIsPage = true;
        safe = pageSafe;
      }
      pages->push_back(TiffPageFacts{page.header, page.place, page.undrawn});
      if (each) (*each)(page);
    }
    ifd = next;
  }
  if (pages->size() == first) return Refuse(reason, "a TIFF file without a full-size image");
  (*pages)[first].place.unchanged = firstIsPage && safe && pages->size() == first + 1 && ifd == 0;
  return true;
}

bool ReadTiffPage(const TiffInput &in, const TiffPlace &place, TiffPage *page,
                  std::string *reason) {
  Reader r;
  r.in = &in;
  r.bigEndian = place.bigEndian;
  r.bigTiff = place.bigTiff;
  bool reduced, safe;
  uint64_t next;
  if (!ReadIfd(&r, place.ifd, page, &reduced, &safe, &next, reason)) return false;
  if (reduced) return Refuse(reason, "the TIFF file changed since it was read");
  page->place.unchanged = place.unchanged;
  return true;
}
