// JPEG 2000, JP2 files and raw J2K codestreams, through libopenjp2.
//
// Components: 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA (CMYK when the JP2
// header says so), as opj_decompress writes them to PNG; more than 4 is
// refused, PNG holds no more. Precisions 8 and 16 are kept; gray of 1, 2 or
// 4 bits too; any other precision up to 16 is widened to the next of 8 or 16
// by repeating its bits (WidenSample), which maps black to black and white
// to white; above 16 bits the low bits are dropped. Signed samples are
// offset by half their range, as opj_decompress does, PNG having no signed
// samples; any of these is marked converted. A component sub-sampled on the reference grid (dx or dy above 1)
// is upsampled by repeating each of its samples over the dx x dy grid points
// from its own position right and down, the nearest the decoder's samples
// give without inventing values.
//
// Resolution: the JP2 header's `res ` box, its display resolution (`resd`)
// where it has one, which is what the maker asks the picture be shown at,
// else its capture resolution (`resc`), the grid it was sampled on. Both
// are in pixels per metre.
//
// Lossy: the codestream's main header names the wavelet; the 9-7
// (irreversible) one cannot give the samples back, so any component coded
// with it makes the picture lossy. A 5-3 codestream cut short of its last
// layers by the encoder's rate is lossy too, which its header cannot tell.
//
// A truncated codestream is refused (libopenjp2's strict mode) rather than
// decoded in part.
#include <openjpeg.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "pictures/decode_support.h"
#include "pictures/sample_depth.h"

namespace {

const unsigned char kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
const unsigned char kJ2kStart[4] = {0xFF, 0x4F, 0xFF, 0x51};  // SOC, then SIZ

bool RecogniseJpeg2000(const unsigned char *head, size_t n) {
  return (n >= sizeof kJp2Signature && std::memcmp(head, kJp2Signature, sizeof kJp2Signature) == 0) ||
         (n >= sizeof kJ2kStart && std::memcmp(head, kJ2kStart, sizeof kJ2kStart) == 0);
}

bool IsJp2(FILE *file) {
  unsigned char head[sizeof kJp2Signature];
  std::rewind(file);
  bool jp2 = ReadExactly(file, head, sizeof head) && std::memcmp(head, kJp2Signature, sizeof head) == 0;
  std::rewind(file);
  return jp2;
}

// --- The JP2 boxes libopenjp2 does not report: the resolution ---

uint32_t Be32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t Be16(const unsigned char *p) { return uint16_t(p[0] << 8 | p[1]); }

// One box header at the file's position, within `end`: its type and where
// its body starts and ends.
bool NextBox(FILE *file, uint64_t end, uint32_t *type, uint64_t *bodyStart, uint64_t *bodyEnd) {
  off_t at = ftello(file);
  if (at < 0 || uint64_t(at) + 8 > end) return false;
  unsigned char h[16];
  if (!ReadExactly(file, h, 8)) return false;
  uint64_t size = Be32(h);
  *type = Be32(h + 4);
  uint64_t header = 8;
  if (size == 1) {
    if (uint64_t(at) + 16 > end || !ReadExactly(file, h + 8, 8)) return false;
    size = uint64_t(Be32(h + 8)) << 32 | Be32(h + 12);
    header = 16;
  } else if (size == 0) {
    size = end - uint64_t(at);
  }
  if (size < header || size > end - uint64_t(at)) return false;
  *bodyStart = uint64_t(at) + header;
  *bodyEnd = uint64_t(at) + size;
  return true;
}

constexpr uint32_t Fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// A resc/resd body: VR_N, VR_D, HR_N, HR_D, VR_E, HR_E, in pixels per
// metre. False for a zero denominator or numerator, or a value past 2^31.
bool ReadResolutionBody(FILE *file, uint64_t start, uint64_t end, uint32_t *x, uint32_t *y) {
  unsigned char b[10];
  if (end - start < sizeof b || fseeko(file, off_t(start), SEEK_SET) != 0 || !ReadExactly(file, b, sizeof b))
    return false;
  double v = double(Be16(b)) / Be16(b + 2) * std::pow(10.0, int8_t(b[8]));
  double h = double(Be16(b + 4)) / Be16(b + 6) * std::pow(10.0, int8_t(b[9]));
  if (!std::isfinite(v) || !std::isfinite(h) || v < 0.5 || h < 0.5 || v >= 2147483648.0 ||
      h >= 2147483648.0)
    return false;
  *x = uint32_t(std::lround(h));
  *y = uint32_t(std::lround(v));
  return true;
}

// The pixels per metre of jp2h/res, display before capture; 0 when absent.
void ReadJp2Resolution(FILE *file, uint64_t size, uint32_t *x, uint32_t *y) {
  *x = *y = 0;
  std::rewind(file);
  uint32_t type;
  uint64_t start, end;
  while (NextBox(file, size, &type, &start, &end)) {
    if (type == Fourcc("jp2h")) {
      if (fseeko(file, off_t(start), SEEK_SET) != 0) return;
      uint64_t jp2hEnd = end;
      while (NextBox(file, jp2hEnd, &type, &start, &end)) {
        if (type == Fourcc("res ")) {
          if (fseeko(file, off_t(start), SEEK_SET) != 0) return;
          uint64_t resEnd = end;
          uint32_t cx = 0, cy = 0, dx = 0, dy = 0;
          while (NextBox(file, resEnd, &type, &start, &end)) {
            if (type == Fourcc("resc")) ReadResolutionBody(file, start, end, &cx, &cy);
            if (type == Fourcc("resd")) ReadResolutionBody(file, start, end, &dx, &dy);
            if (fseeko(file, off_t(end), SEEK_SET) != 0) break;
          }
          *x = dx ? dx : cx;
          *y = dx ? dy : cy;
          return;
        }
        if (fseeko(file, off_t(end), SEEK_SET) != 0) return;
      }
      return;
    }
    if (type == Fourcc("jp2c") || fseeko(file, off_t(end), SEEK_SET) != 0) return;
  }
}

// --- libopenjp2 on a FILE ---

struct Stream {
  FILE *file;
  uint64_t size;
};

OPJ_SIZE_T StreamRead(void *buffer, OPJ_SIZE_T n, void *user) {
  Stream *s = static_cast<Stream *>(user);
  size_t got = std::fread(buffer, 1, n, s->file);
  return got == 0 ? OPJ_SIZE_T(-1) : got;  // -1: the end, as libopenjp2 wants it told
}
OPJ_OFF_T StreamSkip(OPJ_OFF_T n, void *user) {
  Stream *s = static_cast<Stream *>(user);
  off_t at = ftello(s->file);
  if (at < 0 || fseeko(s->file, at + n, SEEK_SET) != 0) return -1;
  return n;
}
OPJ_BOOL StreamSeek(OPJ_OFF_T to, void *user) {
  Stream *s = static_cast<Stream *>(user);
  return fseeko(s->file, to, SEEK_SET) == 0;
}

// libopenjp2's messages are not shown: the last error is the reason.
void KeepError(const char *message, void *user) {
  *static_cast<std::string *>(user) = LibraryMessage(message);
}
void Ignore(const char *, void *) {}

// A decoder, its stream and the image of its header, released together.
struct Codec {
  Stream stream{};
  opj_codec_t *codec = nullptr;
  opj_stream_t *opj = nullptr;
  opj_image_t *image = nullptr;
  std::string error;
  ~Codec() {
    if (image) opj_image_destroy(image);
    if (opj) opj_stream_destroy(opj);
    if (codec) opj_destroy_codec(codec);
  }
};

// Where the codestream starts: 0 for a J2K file, the jp2c box's body in a JP2.
bool CodestreamStart(FILE *file, uint64_t size, uint64_t *start) {
  if (!IsJp2(file)) return *start = 0, true;
  uint32_t type;
  uint64_t bodyStart, bodyEnd;
  while (NextBox(file, size, &type, &bodyStart, &bodyEnd)) {
    if (type == Fourcc("jp2c")) return *start = bodyStart, true;
    if (fseeko(file, off_t(bodyEnd), SEEK_SET) != 0) return false;
  }
  return false;
}

// libopenjp2 sets up every tile's coding parameters, for each component,
// as it reads the main header: a few hundred bytes of SIZ can ask for
// gigabytes. The SIZ segment, read here first, bounds them by `limits`.
// What libopenjp2 2.5 keeps of each, measured (12 KB a tile of three
// components), and a little more.
const uint64_t kTileBytes = 5120, kTileComponentBytes = 2560;

bool TilesWithinLimits(FILE *file, uint64_t size, const DecodeLimits &limits, std::string *reason) {
  uint64_t start;
  unsigned char siz[42];
  bool read = CodestreamStart(file, size, &start) && start + sizeof siz <= size &&
              fseeko(file, off_t(start), SEEK_SET) == 0 && ReadExactly(file, siz, sizeof siz);
  std::rewind(file);
  if (!read || std::memcmp(siz, kJ2kStart, sizeof kJ2kStart) != 0) return true;  // libopenjp2 refuses it
  const unsigned char *m = siz + 4;  // past SOC, SIZ's marker
  uint64_t width = Be32(m + 4), height = Be32(m + 8), tileWidth = Be32(m + 20), tileHeight = Be32(m + 24);
  uint64_t tileX = Be32(m + 28), tileY = Be32(m + 32), components = Be16(m + 36);
  if (tileWidth == 0 || tileHeight == 0 || tileX >= width || tileY >= height) return true;
  uint64_t tiles = ((width - tileX + tileWidth - 1) / tileWidth) * ((height - tileY + tileHeight - 1) / tileHeight);
  if (tiles * (kTileBytes + components * kTileComponentBytes) > limits.maxBytes) {
    *reason = "JPEG 2000 header of " + std::to_string(tiles) + " tiles, past the size limit";
    return false;
  }
  return true;
}

// Opens the codestream and reads its main header into c->image.
bool OpenHeader(FILE *file, uint64_t size, const DecodeLimits &limits, Codec *c, std::string *reason) {
  if (!TilesWithinLimits(file, size, limits, reason)) return false;
  c->stream = {file, size};
  c->codec = opj_create_decompress(IsJp2(file) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  c->opj = opj_stream_create(1 << 16, OPJ_TRUE);
  if (!c->codec || !c->opj) throw std::bad_alloc();
  opj_set_error_handler(c->codec, KeepError, &c->error);
  opj_set_warning_handler(c->codec, Ignore, nullptr);
  opj_set_info_handler(c->codec, Ignore, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_setup_decoder(c->codec, &parameters);
  opj_decoder_set_strict_mode(c->codec, OPJ_TRUE);
  opj_stream_set_user_data(c->opj, &c->stream, nullptr);
  opj_stream_set_user_data_length(c->opj, size);
  opj_stream_set_read_function(c->opj, StreamRead);
  opj_stream_set_skip_function(c->opj, StreamSkip);
  opj_stream_set_seek_function(c->opj, StreamSeek);
  if (!opj_read_header(c->opj, c->codec, &c->image) || !c->image) {
    *reason = "JPEG 2000 header refused: " + (c->error.empty() ? std::string("unreadable") : c->error);
    return false;
  }
  return true;
}

// The facts the header gives; false with a reason for a picture PNG cannot hold.
bool HeaderFacts(Codec *c, DecodedFacts *f, std::string *reason) {
  const opj_image_t *im = c->image;
  f->kind = SourceKind::kJpeg2000;
  if (im->x1 <= im->x0 || im->y1 <= im->y0 || im->numcomps == 0 || !im->comps) {
    *reason = "JPEG 2000 picture of no pixels";
    return false;
  }
  f->width = im->x1 - im->x0;
  f->height = im->y1 - im->y0;
  uint32_t n = im->numcomps;
  if (n > 4) {
    *reason = "JPEG 2000 picture of " + std::to_string(n) + " components, more than PNG holds";
    return false;
  }
  if (im->color_space == OPJ_CLRSPC_SYCC || im->color_space == OPJ_CLRSPC_EYCC) {
    *reason = "JPEG 2000 picture in YCC colours, which this build does not convert";
    return false;
  }
  uint32_t precision = 0;
  for (uint32_t i = 0; i < n; i++) {
    const opj_image_comp_t &comp = im->comps[i];
    if (comp.prec == 0 || comp.prec > 31 || comp.dx == 0 || comp.dy == 0) {
      *reason = "JPEG 2000 component of an impossible precision or spacing";
      return false;
    }
    if (comp.prec > precision) precision = comp.prec;
  }
  static const SampleLayout kLayouts[] = {SampleLayout::kGray, SampleLayout::kGrayAlpha,
                                          SampleLayout::kRgb, SampleLayout::kRgba};
  f->layout = n == 4 && im->color_space == OPJ_CLRSPC_CMYK ? SampleLayout::kCmyk : kLayouts[n - 1];
  if (n == 1 && (precision == 1 || precision == 2 || precision == 4))
    f->bitDepth = int(precision);
  else
    f->bitDepth = precision <= 8 ? 8 : 16;
  for (uint32_t i = 0; i < n; i++)  // widened or narrowed, or offset from signed
    if (im->comps[i].prec != uint32_t(f->bitDepth) || im->comps[i].sgnd) f->converted = true;
  opj_codestream_info_v2_t *info = opj_get_cstr_info(c->codec);
  if (info) {
    for (uint32_t i = 0; i < info->nbcomps && info->m_default_tile_info.tccp_info; i++)
      if (info->m_default_tile_info.tccp_info[i].qmfbid == 0) f->lossy = true;
    opj_destroy_cstr_info(&info);
  }
  return true;
}

bool ReadFactsJpeg2000(FILE *file, uint64_t size, DecodedFacts *facts, std::string *reason) {
  DecodedFacts f;
  {
    Codec c;
    if (!OpenHeader(file, size, DecodeLimits(), &c, reason) || !HeaderFacts(&c, &f, reason)) return false;
  }
  if (IsJp2(file)) ReadJp2Resolution(file, size, &f.xPerMetre, &f.yPerMetre);
  *facts = f;
  return true;
}

// The component's sample that covers reference-grid column x (or row): its
// own at floor(x / d), within the samples it has.
uint32_t CoveringIndex(uint32_t x, uint32_t d, uint32_t first, uint32_t count) {
  uint32_t i = x / d;
  i = i < first ? 0 : i - first;
  return i < count ? i : count - 1;
}

// Component values to the PNG's depth: signed ones offset, then widened or
// narrowed (sample_depth.h).
uint32_t ToDepth(int32_t v, const opj_image_comp_t &comp, int depth) {
  int64_t u = comp.sgnd ? int64_t(v) + (int64_t(1) << (comp.prec - 1)) : int64_t(v);
  int64_t top = (int64_t(1) << comp.prec) - 1;
  u = u < 0 ? 0 : u > top ? top : u;
  return ScaleSample(uint32_t(u), int(comp.prec), depth);
}

void CopySamples(const opj_image_t *im, DecodedPicture *p) {
  const DecodedFacts &f = p->facts;
  uint32_t n = im->numcomps;
  int depth = f.bitDepth;
  for (uint32_t y = 0; y < f.height; y++) {
    unsigned char *row = p->samples.data() + size_t(y) * p->stride;
    for (uint32_t c = 0; c < n; c++) {
      const opj_image_comp_t &comp = im->comps[c];
      uint32_t cy = CoveringIndex(im->y0 + y, comp.dy, comp.y0, comp.h);
      const OPJ_INT32 *src = comp.data + size_t(cy) * comp.w;
      for (uint32_t x = 0; x < f.width; x++) {
        uint32_t cx = comp.dx == 1 && comp.x0 == im->x0 ? x : CoveringIndex(im->x0 + x, comp.dx, comp.x0, comp.w);
        uint32_t v = ToDepth(src[cx], comp, depth);
        size_t i = size_t(x) * n + c;
        if (depth == 16) {
          row[2 * i] = uint8_t(v >> 8);
          row[2 * i + 1] = uint8_t(v);
        } else if (depth == 8) {
          row[i] = uint8_t(v);
        } else {  // gray of 1, 2 or 4 bits, packed most significant first
          size_t bit = i * size_t(depth);
          row[bit / 8] |= uint8_t(v << (8 - depth - bit % 8));
        }
      }
    }
  }
}

bool DecodeJpeg2000(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *picture,
                    std::string *reason) {
  DecodedPicture p;
  if (!ReadFactsJpeg2000(file, size, &p.facts, reason)) return false;
  Codec c;
  if (!OpenHeader(file, size, limits, &c, reason)) return false;
  // libopenjp2 holds every component as 32-bit values, and a tile's worth
  // of its own besides: count the components twice.
  uint64_t decoderBytes = 0;
  for (uint32_t i = 0; i < c.image->numcomps; i++) {
    const opj_image_comp_t &comp = c.image->comps[i];
    decoderBytes += 8 * ((uint64_t(p.facts.width) + comp.dx - 1) / comp.dx) *
                    ((uint64_t(p.facts.height) + comp.dy - 1) / comp.dy);
  }
  if (!WithinLimits(p.facts, decoderBytes, limits, reason)) return false;
  if (!opj_decode(c.codec, c.opj, c.image) || !opj_end_decompress(c.codec, c.opj)) {
    *reason = "JPEG 2000 codestream refused: " + (c.error.empty() ? std::string("cut short") : c.error);
    return false;
  }
  // A JP2 palette (pclr) or channel definitions change the components only
  // as they are decoded: the header's facts must still hold.
  DecodedFacts decoded;
  std::string ignored;
  if (!HeaderFacts(&c, &decoded, &ignored) || decoded.width != p.facts.width ||
      decoded.height != p.facts.height || decoded.layout != p.facts.layout ||
      decoded.bitDepth != p.facts.bitDepth) {
    *reason = "JPEG 2000 picture whose decoded components differ from its header's (a palette)";
    return false;
  }
  for (uint32_t i = 0; i < c.image->numcomps; i++) {
    const opj_image_comp_t &comp = c.image->comps[i];
    if (!comp.data || comp.w == 0 || comp.h == 0) {
      *reason = "JPEG 2000 codestream without the samples of every component";
      return false;
    }
  }
  if (c.image->icc_profile_buf && c.image->icc_profile_len)
    p.icc.assign(reinterpret_cast<const char *>(c.image->icc_profile_buf), c.image->icc_profile_len);
  if (!AllocateSamples(&p, limits, reason)) return false;
  CopySamples(c.image, &p);
  *picture = std::move(p);
  return true;
}

}  // namespace

extern const PictureDecoder kJpeg2000Decoder = {SourceKind::kJpeg2000, RecogniseJpeg2000,
                                                ReadFactsJpeg2000, DecodeJpeg2000, nullptr};
