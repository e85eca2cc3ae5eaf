// PBM, PGM, PPM (P1-P6, plain and raw) and PAM (P7), hand-written: the
// formats are a header of decimal numbers and the samples as they are.
//
// The samples keep their values wherever PNG has the same maxval: 1, 3, 15
// and 255 for gray (bit depths 1, 2, 4, 8), 255 and 65535 for every layout.
// A maxval that divides the PNG depth's largest value (1, 3, 5, 15, 17, 51,
// 85 for 8 bits, and their like for 16) is scaled by that integer factor,
// which keeps each value's fraction of white exactly. A maxval of n bits,
// 2^n - 1 (127, 1023, 4095, ...), is widened to 8 or 16 bits by the rule of
// every decoder (sample_depth.h), as a 10- or 12-bit HEIF's samples are. Any
// other maxval (100, 1000, ...) is scaled to 8 bits (16 above 255) with
// rounding and the picture marked `converted`: PNG has no such maxval. PBM's 1 is black and
// PNG's 1-bit gray has 0 black, so PBM bits are inverted; PAM's
// BLACKANDWHITE already has 0 black.
#include <cstring>

#include "pictures/decode_support.h"
#include "pictures/sample_depth.h"

namespace {

struct PnmHeader {
  char type = 0;        // '1'..'7'
  uint32_t width = 0, height = 0, depth = 0, maxval = 0;
  bool inverted = false;  // PBM: 1 is black
  long dataStart = 0;   // the first sample's offset
};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and comments (a '#' to the line's end).
int SkipSpace(FILE *file) {
  int c = std::getc(file);
  for (;;) {
    if (c == '#') {
      while (c != EOF && c != '\n' && c != '\r') c = std::getc(file);
    } else if (!IsSpace(c)) {
      return c;
    }
    c = std::getc(file);
  }
}

// A decimal number of at most 10 digits below 2^32, after white space and
// comments; the character after it is consumed and must end it.
bool ReadNumber(FILE *file, uint32_t *value) {
  int c = SkipSpace(file);
  if (c < '0' || c > '9') return false;
  uint64_t v = 0;
  int digits = 0;
  while (c >= '0' && c <= '9') {
    v = v * 10 + uint64_t(c - '0');
    if (++digits > 10 || v > 0xFFFFFFFFu) return false;
    c = std::getc(file);
  }
  if (c == '#') {
    std::ungetc(c, file);
  } else if (c != EOF && !IsSpace(c)) {
    return false;
  }
  *value = uint32_t(v);
  return true;
}

// PAM's header: lines of a keyword and its value up to ENDHDR.
bool ReadPamHeader(FILE *file, PnmHeader *h, std::string *reason) {
  char line[256];
  std::string tuple;
  bool have[4] = {false, false, false, false};
  for (int lines = 0;; lines++) {
    if (lines > 64 || !std::fgets(line, sizeof line, file)) {
      *reason = "a PAM file whose header does not end";
      return false;
    }
    size_t n = std::strlen(line);
    if (n == sizeof line - 1 && line[n - 1] != '\n') {
      *reason = "a PAM header line too long";
      return false;
    }
    char *p = line;
    while (IsSpace(*p)) p++;
    if (*p == '#' || *p == 0) continue;
    char *key = p;
    while (*p && !IsSpace(*p)) p++;
    if (*p) *p++ = 0;
    while (IsSpace(*p)) p++;
    char *value = p;
    char *end = value + std::strlen(value);
    while (end > value && IsSpace(end[-1])) *--end = 0;
    if (std::strcmp(key, "ENDHDR") == 0) break;
    if (std::strcmp(key, "TUPLTYPE") == 0) {
      if (!tuple.empty()) tuple += ' ';
      tuple += value;
      continue;
    }
    static const char *const kKeys[4] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    uint32_t *fields[4] = {&h->width, &h->height, &h->depth, &h->maxval};
    int k = 0;
    while (k < 4 && std::strcmp(key, kKeys[k]) != 0) k++;
    if (k == 4) {
      *reason = "a PAM header with an unknown line";
      return false;
    }
    uint64_t v = 0;
    const char *d = value;
    for (; *d >= '0' && *d <= '9' && v <= 0xFFFFFFFFu; d++) v = v * 10 + uint64_t(*d - '0');
    if (d == value || *d != 0 || v > 0xFFFFFFFFu) {
      *reason = "a PAM header with a bad number";
      return false;
    }
    *fields[k] = uint32_t(v);
    have[k] = true;
  }
  if (!have[0] || !have[1] || !have[2] || !have[3]) {
    *reason = "a PAM header without its width, height, depth or maxval";
    return false;
  }
  // The tuple type names what the planes are; one PNG has no form for (CMYK,
  // ...) is refused. Without one, the depth says it.
  struct Tuple { const char *name; uint32_t depth; };
  static const Tuple kTuples[] = {{"BLACKANDWHITE", 1}, {"GRAYSCALE", 1}, {"RGB", 3},
                                  {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2},
                                  {"RGB_ALPHA", 4}};
  if (!tuple.empty()) {
    const Tuple *t = nullptr;
    for (const Tuple &candidate : kTuples)
      if (tuple == candidate.name) t = &candidate;
    if (!t) {
      *reason = "a PAM picture of tuple type " + tuple.substr(0, 40) + ", which is not supported";
      return false;
    }
    if (t->depth != h->depth) {
      *reason = "a PAM header whose depth does not fit its tuple type";
      return false;
    }
    if (std::strncmp(t->name, "BLACKANDWHITE", 13) == 0 && h->maxval != 1) {
      *reason = "a PAM black-and-white picture whose maxval is not 1";
      return false;
    }
  } else if (h->depth < 1 || h->depth > 4) {
    *reason = "a PAM picture of " + std::to_string(h->depth) + " planes, which is not supported";
    return false;
  }
  return true;
}

bool ReadHeader(FILE *file, uint64_t size, PnmHeader *h, std::string *reason) {
  unsigned char magic[2];
  if (!ReadExactly(file, magic, 2) || magic[0] != 'P' || magic[1] < '1' || magic[1] > '7') {
    *reason = "not a PNM file";
    return false;
  }
  h->type = char(magic[1]);
  if (h->type == '7') {
    int c = std::getc(file);
    if (c != '\n' && c != '\r') {
      *reason = "not a PNM file";
      return false;
    }
    if (!ReadPamHeader(file, h, reason)) return false;
  } else {
    bool bitmap = h->type == '1' || h->type == '4';
    h->depth = (h->type == '3' || h->type == '6') ? 3 : 1;
    h->maxval = 1;
    h->inverted = bitmap;
    if (!ReadNumber(file, &h->width) || !ReadNumber(file, &h->height) ||
        (!bitmap && !ReadNumber(file, &h->maxval))) {
      *reason = "a PNM file with a bad header";
      return false;
    }
  }
  if (h->maxval < 1 || h->maxval > 65535) {
    *reason = "a PNM file whose maxval is not 1 to 65535";
    return false;
  }
  if (h->width == 0 || h->height == 0) {
    *reason = "PNM picture of no pixels";
    return false;
  }
  h->dataStart = std::ftell(file);
  if (h->dataStart < 0 || uint64_t(h->dataStart) > size) {
    *reason = "a PNM file cut short";
    return false;
  }
  return true;
}

// n where maxval is 2^n - 1, else 0.
int BitsOfMaxval(uint32_t maxval) {
  int n = 0;
  while (n < 16 && (1u << n) - 1 < maxval) n++;
  return (1u << n) - 1 == maxval ? n : 0;
}

// The PNG form a header's samples take (see the top of the file).
void FactsOf(const PnmHeader &h, DecodedFacts *facts) {
  static const SampleLayout kLayouts[4] = {SampleLayout::kGray, SampleLayout::kGrayAlpha,
                                           SampleLayout::kRgb, SampleLayout::kRgba};
  *facts = DecodedFacts();
  facts->kind = SourceKind::kPnm;
  facts->width = h.width;
  facts->height = h.height;
  facts->layout = kLayouts[h.depth - 1];
  if (h.depth == 1 && (h.maxval == 1 || h.maxval == 3 || h.maxval == 15)) {
    facts->bitDepth = h.maxval == 1 ? 1 : h.maxval == 3 ? 2 : 4;
  } else {
    facts->bitDepth = h.maxval <= 255 ? 8 : 16;
  }
  uint32_t top = (1u << facts->bitDepth) - 1;
  facts->converted = top % h.maxval != 0 && BitsOfMaxval(h.maxval) == 0;
}

// Bytes the raster takes in the file at the least: raw samples exactly,
// plain ones one character each (P1) or two (a digit and a separator, P2/P3).
uint64_t LeastDataBytes(const PnmHeader &h) {
  uint64_t samples = uint64_t(h.width) * h.height * h.depth;
  switch (h.type) {
    case '1': return samples;
    case '2': case '3': return samples * 2 - 1;
    case '4': return (uint64_t(h.width) + 7) / 8 * h.height;
    default: return samples * (h.maxval > 255 ? 2 : 1);
  }
}

bool ReadFactsPnm(FILE *file, uint64_t size, DecodedFacts *facts, std::string *reason) {
  PnmHeader h;
  if (!ReadHeader(file, size, &h, reason)) return false;
  FactsOf(h, facts);
  return true;
}

// A sample of `maxval` as one of `bits` bits (see the top of the file).
uint32_t Rescale(uint32_t v, uint32_t maxval, int bits) {
  uint32_t top = (1u << bits) - 1;
  if (top % maxval == 0) return v * (top / maxval);
  if (int n = BitsOfMaxval(maxval)) return ScaleSample(v, n, bits);
  return (v * top + maxval / 2) / maxval;
}

// One plain sample: a bit of P1 (a lone '0' or '1', separators optional),
// a number of P2/P3.
bool ReadPlainSample(FILE *file, char type, uint32_t *value) {
  if (type != '1') return ReadNumber(file, value);
  int c = SkipSpace(file);
  if (c != '0' && c != '1') return false;
  *value = uint32_t(c - '0');
  return true;
}

bool DecodeSamples(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *picture,
                   std::string *reason) {
  PnmHeader h;
  if (!ReadHeader(file, size, &h, reason)) return false;
  FactsOf(h, &picture->facts);
  if (!WithinLimits(picture->facts, 0, limits, reason)) return false;
  if (LeastDataBytes(h) > size - uint64_t(h.dataStart)) {
    *reason = "a PNM file cut short";
    return false;
  }
  if (!AllocateSamples(picture, limits, reason)) return false;
  const int bits = picture->facts.bitDepth;
  const uint32_t top = (1u << bits) - 1, maxval = h.maxval;
  const uint32_t perRow = h.width * h.depth;
  const bool plain = h.type >= '1' && h.type <= '3';
  const size_t inBytes = h.type == '4' ? (h.width + 7) / 8 : size_t(perRow) * (maxval > 255 ? 2 : 1);
  std::vector<unsigned char> in(plain ? 0 : inBytes);
  for (uint32_t y = 0; y < h.height; y++) {
    unsigned char *row = picture->samples.data() + size_t(y) * picture->stride;
    if (!plain && !ReadExactly(file, in.data(), inBytes)) {
      *reason = "a PNM file cut short";
      return false;
    }
    for (uint32_t i = 0; i < perRow; i++) {
      uint32_t v;
      if (plain) {
        if (!ReadPlainSample(file, h.type, &v)) {
          *reason = "a PNM file cut short or with a bad sample";
          return false;
        }
      } else if (h.type == '4') {
        v = (in[i / 8] >> (7 - i % 8)) & 1u;
      } else if (maxval > 255) {
        v = uint32_t(in[2 * i]) << 8 | in[2 * i + 1];
      } else {
        v = in[i];
      }
      if (v > maxval) {
        *reason = "a PNM sample above its maxval";
        return false;
      }
      if (h.inverted) v = 1 - v;
      if (maxval != top) v = Rescale(v, maxval, bits);
      PutSample(row, i, v, bits);
    }
  }
  return true;
}

bool DecodePnm(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *picture,
               std::string *reason) {
  if (DecodeSamples(file, size, limits, picture, reason)) return true;
  *picture = DecodedPicture();  // nothing of a refused picture is kept
  return false;
}

bool RecognisePnm(const unsigned char *head, size_t n) {
  if (n < 3 || head[0] != 'P' || head[1] < '1' || head[1] > '7') return false;
  if (head[1] == '7') return head[2] == '\n' || head[2] == '\r';
  return IsSpace(head[2]) || head[2] == '#';
}

}  // namespace

extern const PictureDecoder kPnmDecoder = {SourceKind::kPnm, RecognisePnm, ReadFactsPnm, DecodePnm,
                                           nullptr};
