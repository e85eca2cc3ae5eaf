// BMP, hand-written: no maintained library of Debian's decodes it alone, and
// the format is a header, a palette and rows. Every header version is read:
// OS/2 1.x and Windows' CORE (12 bytes), INFO (40), V2 and V3 (52, 56: the
// masks inside), V4 (108), V5 (124: an embedded ICC profile) and OS/2 2.x
// (16 to 64 bytes).
//
// What the samples become: 1, 2, 4 and 8 bits stay palette indices of that
// depth, with the palette (indices past it read as black entries added to
// it); 24 bits are RGB; 16 and 32 bits go through their bit-field masks
// (5-5-5 and 8-8-8 without an alpha when the file states none) to RGB, or
// RGBA where an alpha mask is given, each channel widened by repeating its
// bits (sample_depth.h: a 5-bit v is v << 3 | v >> 2) to 8 bits, or to 16
// where a mask is wider than 8; a channel without a mask is 0. RLE8 and RLE4 keep their indices; the pixels a delta or an
// early end of line or picture skips take index 0, as most decoders give.
#include <cstring>

#include "pictures/decode_support.h"
#include "pictures/sample_depth.h"

namespace {

const uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5,
               kAlphaBitFields = 6;
const uint32_t kEmbeddedProfile = 0x4D424544;  // 'MBED'

uint32_t U16(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const unsigned char *p) { return U16(p) | U16(p + 2) << 16; }

struct Channel {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
};

struct BmpHeader {
  uint32_t dataOffset = 0, headerSize = 0;
  uint32_t width = 0, height = 0;
  bool topDown = false, os2 = false;
  uint32_t bpp = 0, compression = kRgb, colours = 0;
  int32_t xPerMetre = 0, yPerMetre = 0;
  Channel channels[4];  // red, green, blue, alpha
  bool masked = false;  // 16 and 32 bits
  uint32_t paletteAt = 0, paletteEntries = 0, entrySize = 4;
  uint32_t profileAt = 0, profileSize = 0;
};

bool SetChannel(uint32_t mask, Channel *c) {
  c->mask = mask;
  if (mask == 0) return true;
  while (!(mask & 1)) mask >>= 1, c->shift++;
  while (mask & 1) mask >>= 1, c->bits++;
  return mask == 0 && c->bits <= 16;  // one run of bits
}

bool Refuse(std::string *reason, const char *why) {
  *reason = why;
  return false;
}

bool ReadHeader(FILE *file, uint64_t size, BmpHeader *h, std::string *reason) {
  unsigned char b[14 + 124 + 16];
  std::memset(b, 0, sizeof b);
  if (!ReadExactly(file, b, 18) || b[0] != 'B' || b[1] != 'M') return Refuse(reason, "not a BMP file");
  h->dataOffset = U32(b + 10);
  h->headerSize = U32(b + 14);
  const uint32_t hs = h->headerSize;
  if (hs != 12 && hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124 &&
      !(hs >= 16 && hs <= 64)) {
    return Refuse(reason, "a BMP file of an unknown header version");
  }
  h->os2 = hs == 64 || (hs >= 16 && hs < 40) || (hs > 40 && hs < 52) || (hs > 56 && hs < 64);
  // The masks that follow an INFO header are read with it.
  size_t more = hs - 4 + (hs == 40 ? 16 : 0);
  size_t got = std::fread(b + 18, 1, more, file);
  if (got < hs - 4) return Refuse(reason, "a BMP file cut short");
  const unsigned char *d = b + 14;
  int32_t width, height;
  if (hs == 12) {
    width = int32_t(U16(d + 4));
    height = int32_t(U16(d + 6));
    h->bpp = U16(d + 10);
    h->entrySize = 3;
  } else {
    width = int32_t(U32(d + 4));
    height = int32_t(U32(d + 8));
    h->bpp = U16(d + 14);
    h->compression = U32(d + 16);
    h->xPerMetre = int32_t(U32(d + 24));
    h->yPerMetre = int32_t(U32(d + 28));
    h->colours = U32(d + 32);
  }
  if (width <= 0 || height == 0 || height == INT32_MIN) return Refuse(reason, "BMP picture of no pixels");
  h->width = uint32_t(width);
  h->topDown = height < 0;
  h->height = uint32_t(height < 0 ? -height : height);

  uint32_t c = h->compression;
  if (h->os2 && c >= 3) return Refuse(reason, "a BMP file of OS/2 Huffman or RLE24 data, which is not supported");
  if (c == kJpeg || c == kPng) return Refuse(reason, "a BMP file holding a JPEG or PNG, which is not supported");
  bool fields = c == kBitFields || c == kAlphaBitFields;
  bool ok;
  switch (h->bpp) {
    case 1: case 2: case 4: case 8: ok = c == kRgb || (c == kRle8 && h->bpp == 8) || (c == kRle4 && h->bpp == 4); break;
    case 24: ok = c == kRgb; break;
    case 16: case 32: ok = c == kRgb || fields; break;
    default: ok = false;
  }
  if (!ok) return Refuse(reason, "a BMP file of a bit depth and compression that do not go together");
  if (h->topDown && (c == kRle8 || c == kRle4)) return Refuse(reason, "a top-down BMP file of RLE data");

  if (h->bpp == 16 || h->bpp == 32) {
    h->masked = true;
    uint32_t masks[4] = {0, 0, 0, 0};
    if (fields) {
      // Inside a V2 header and later; after an INFO header otherwise.
      const unsigned char *m = d + 40;
      if (hs == 40 && got < 12 + (c == kAlphaBitFields ? 4u : 0u) + 36) return Refuse(reason, "a BMP file cut short");
      masks[0] = U32(m), masks[1] = U32(m + 4), masks[2] = U32(m + 8);
      if (c == kAlphaBitFields || hs >= 56) masks[3] = U32(m + 12);
      if (hs == 40 && c != kAlphaBitFields) masks[3] = 0;
    } else if (h->bpp == 16) {
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else {
      masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    for (int i = 0; i < 4; i++) {
      if (h->bpp == 16) masks[i] &= 0xFFFF;
      if (!SetChannel(masks[i], &h->channels[i])) return Refuse(reason, "a BMP file with a bit-field mask of broken runs");
    }
  }
  if (h->bpp <= 8) {
    uint32_t most = 1u << h->bpp;
    uint32_t entries = (h->colours == 0 || h->colours > most) ? most : h->colours;
    h->paletteAt = 14 + hs + (c == kBitFields ? 12 : c == kAlphaBitFields ? 16 : 0) * (hs == 40);
    uint32_t room = h->dataOffset > h->paletteAt ? (h->dataOffset - h->paletteAt) / h->entrySize : 0;
    h->paletteEntries = entries < room ? entries : room;
  }
  if (hs == 124 && U32(d + 56) == kEmbeddedProfile) {
    uint64_t at = 14 + uint64_t(U32(d + 112)), n = U32(d + 116);
    if (n > 0 && at + n <= size) h->profileAt = uint32_t(at), h->profileSize = uint32_t(n);
  }
  if (h->dataOffset < 14 + hs || h->dataOffset > size) return Refuse(reason, "a BMP file cut short");
  return true;
}

void FactsOf(const BmpHeader &h, DecodedFacts *f) {
  *f = DecodedFacts();
  f->kind = SourceKind::kBmp;
  f->width = h.width;
  f->height = h.height;
  f->xPerMetre = h.xPerMetre > 0 ? uint32_t(h.xPerMetre) : 0;
  f->yPerMetre = h.yPerMetre > 0 ? uint32_t(h.yPerMetre) : 0;
  if (h.bpp <= 8) {
    f->layout = SampleLayout::kPalette;
    f->bitDepth = int(h.bpp);
  } else if (h.bpp == 24) {
    f->layout = SampleLayout::kRgb;
  } else {
    f->layout = h.channels[3].mask ? SampleLayout::kRgba : SampleLayout::kRgb;
    int widest = 0;
    for (const Channel &c : h.channels) widest = c.bits > widest ? c.bits : widest;
    f->bitDepth = widest > 8 ? 16 : 8;
  }
}

bool ReadFactsBmp(FILE *file, uint64_t size, DecodedFacts *facts, std::string *reason) {
  BmpHeader h;
  if (!ReadHeader(file, size, &h, reason)) return false;
  FactsOf(h, facts);
  return true;
}

unsigned char *OutRow(DecodedPicture *p, const BmpHeader &h, uint32_t fileRow) {
  uint32_t y = h.topDown ? fileRow : h.height - 1 - fileRow;
  return p->samples.data() + size_t(y) * p->stride;
}

bool DecodeRows(FILE *file, const BmpHeader &h, DecodedPicture *p, std::string *reason) {
  const uint64_t rowBytes = (uint64_t(h.width) * h.bpp + 31) / 32 * 4;
  std::vector<unsigned char> in(static_cast<size_t>(rowBytes));
  const DecodedFacts &f = p->facts;
  for (uint32_t r = 0; r < h.height; r++) {
    if (!ReadExactly(file, in.data(), in.size())) return Refuse(reason, "a BMP file cut short");
    unsigned char *out = OutRow(p, h, r);
    if (h.bpp <= 8) {
      std::memcpy(out, in.data(), p->stride);
      if (h.width * h.bpp % 8) out[p->stride - 1] &= (unsigned char)(0xFF00u >> (h.width * h.bpp % 8));
    } else if (h.bpp == 24) {
      for (uint32_t x = 0; x < h.width; x++) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    } else {
      int channels = f.layout == SampleLayout::kRgba ? 4 : 3;
      for (uint32_t x = 0; x < h.width; x++) {
        uint32_t v = h.bpp == 16 ? U16(&in[2 * x]) : U32(&in[4 * x]);
        for (int c = 0; c < channels; c++) {
          const Channel &ch = h.channels[c];
          uint32_t s = ch.bits ? ScaleSample((v & ch.mask) >> ch.shift, ch.bits, f.bitDepth) : 0;
          PutSample(out, size_t(x) * channels + c, s, f.bitDepth);
        }
      }
    }
  }
  return true;
}

// RLE8 and RLE4: runs, literal runs padded to 16 bits, and the escapes for
// the end of a line, the end of the picture and a move ahead.
bool DecodeRle(FILE *file, const BmpHeader &h, DecodedPicture *p, std::string *reason) {
  const bool four = h.compression == kRle4;
  const int bits = four ? 4 : 8;
  uint32_t x = 0, y = 0;
  while (y < h.height) {
    int n = std::getc(file), c = std::getc(file);
    if (c == EOF) return Refuse(reason, "a BMP file cut short");
    unsigned char *row = OutRow(p, h, y);
    if (n > 0) {
      for (int i = 0; i < n && x < h.width; i++, x++)
        PutSample(row, x, four ? (i & 1 ? c & 15 : c >> 4) : uint32_t(c), bits);
    } else if (c == 0) {
      x = 0, y++;
    } else if (c == 1) {
      break;
    } else if (c == 2) {
      int dx = std::getc(file), dy = std::getc(file);
      if (dy == EOF) return Refuse(reason, "a BMP file cut short");
      x += uint32_t(dx), y += uint32_t(dy);
    } else {
      int bytes = four ? (c + 1) / 2 : c;
      unsigned char literal[256];
      if (!ReadExactly(file, literal, size_t(bytes + (bytes & 1)))) return Refuse(reason, "a BMP file cut short");
      for (int i = 0; i < c && x < h.width; i++, x++)
        PutSample(row, x, four ? (i & 1 ? literal[i / 2] & 15 : literal[i / 2] >> 4) : literal[i], bits);
    }
  }
  return true;
}

// The largest index the samples hold.
uint32_t LargestIndex(const DecodedPicture &p) {
  uint32_t most = 0, bits = uint32_t(p.facts.bitDepth), top = (1u << bits) - 1;
  for (uint32_t y = 0; y < p.facts.height; y++) {
    const unsigned char *row = p.samples.data() + size_t(y) * p.stride;
    for (uint32_t x = 0; x < p.facts.width; x++) {
      uint32_t i = GetSample(row, x, int(bits));
      if (i > most && (most = i) == top) return most;
    }
  }
  return most;
}

bool DecodeSamples(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *p,
                   std::string *reason) {
  BmpHeader h;
  if (!ReadHeader(file, size, &h, reason)) return false;
  FactsOf(h, &p->facts);
  if (!WithinLimits(p->facts, 0, limits, reason)) return false;
  bool rle = h.compression == kRle8 || h.compression == kRle4;
  uint64_t rowBytes = (uint64_t(h.width) * h.bpp + 31) / 32 * 4;
  if (!rle && rowBytes * h.height > size - h.dataOffset) return Refuse(reason, "a BMP file cut short");
  if (h.profileSize > 0) {
    if (h.profileSize > limits.maxBytes) return Refuse(reason, "a BMP file whose ICC profile is past the size limit");
    p->icc.resize(h.profileSize);
    if (std::fseek(file, long(h.profileAt), SEEK_SET) != 0 || !ReadExactly(file, &p->icc[0], h.profileSize))
      return Refuse(reason, "a BMP file cut short");
  }
  if (h.paletteEntries > 0) {
    unsigned char entries[256 * 4];
    if (std::fseek(file, long(h.paletteAt), SEEK_SET) != 0 ||
        !ReadExactly(file, entries, size_t(h.paletteEntries) * h.entrySize))
      return Refuse(reason, "a BMP file cut short");
    for (uint32_t i = 0; i < h.paletteEntries; i++) {
      const unsigned char *e = entries + size_t(i) * h.entrySize;
      p->palette.insert(p->palette.end(), {e[2], e[1], e[0]});
    }
  }
  if (!AllocateSamples(p, limits, reason)) return false;
  if (std::fseek(file, long(h.dataOffset), SEEK_SET) != 0) return Refuse(reason, "a BMP file cut short");
  if (!(rle ? DecodeRle(file, h, p, reason) : DecodeRows(file, h, p, reason))) return false;
  if (h.bpp <= 8) {
    // PNG allows no index past the palette: those pixels show black.
    size_t entries = size_t(LargestIndex(*p)) + 1;
    if (p->palette.size() < entries * 3) p->palette.resize(entries * 3, 0);
  }
  return true;
}

bool DecodeBmp(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *picture,
               std::string *reason) {
  if (DecodeSamples(file, size, limits, picture, reason)) return true;
  *picture = DecodedPicture();
  return false;
}

bool RecogniseBmp(const unsigned char *head, size_t n) {
  if (n < 18 || head[0] != 'B' || head[1] != 'M') return false;
  uint32_t hs = U32(head + 14);
  return hs == 12 || (hs >= 16 && hs <= 64) || hs == 108 || hs == 124;
}

}  // namespace

extern const PictureDecoder kBmpDecoder = {SourceKind::kBmp, RecogniseBmp, ReadFactsBmp, DecodeBmp,
                                           nullptr};
