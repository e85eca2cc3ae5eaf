// The CMYK TIFF writer; see tiff_encode.h.
#include "pictures/tiff_encode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "pictures/decode_support.h"
#include "pictures/image_header.h"

namespace {

const uint16_t kShort = 3, kLong = 4, kRational = 5;
// Strips of about this many bytes before coding: libtiff's readers hold a
// strip at a time, and a small strip costs the LZW coder its table's start.
const uint64_t kStripBytes = uint64_t(256) << 10;

// ---- LZW, as TIFF 6.0 section 13 codes it

const int kClear = 256, kEnd = 257, kFirst = 258, kMostCodes = 4094;

struct Bits {
  std::string *out;
  uint32_t word = 0;
  int count = 0, width = 9;
  void Put(int code) {
    word = word << width | uint32_t(code);
    count += width;
    while (count >= 8) {
      out->push_back(char(word >> (count - 8) & 0xFF));
      count -= 8;
    }
    word &= (1u << count) - 1;
  }
  void End() {
    if (count > 0) out->push_back(char(word << (8 - count) & 0xFF));
  }
};

// A string table by (prefix code, next byte) in an open-addressed hash.
struct Table {
  static const size_t kSize = 1 << 14;
  uint32_t key[kSize];  // prefix << 8 | byte, plus one; 0 for an empty place
  uint16_t code[kSize];
  void Clear() { std::memset(key, 0, sizeof key); }
  size_t Place(uint32_t k) const {
    size_t h = (k * 2654435761u) >> 18;
    while (key[h] != 0 && key[h] != k) h = (h + 1) & (kSize - 1);
    return h;
  }
};

// ---- the file

struct Out {
  std::string *s;
  void Put(uint64_t v, size_t size) {  // little-endian, as "II" says
    for (size_t i = 0; i < size; i++) s->push_back(char(v >> (8 * i) & 0xFF));
  }
};

struct Entry {
  uint16_t tag, type;
  std::vector<uint32_t> values;  // for a RATIONAL, numerator and denominator in turn
};

}  // namespace

void LzwEncode(const unsigned char *data, size_t n, std::string *out) {
  std::unique_ptr<Table> table(new Table);
  table->Clear();
  Bits bits{out};
  bits.Put(kClear);
  int next = kFirst;
  int prefix = -1;
  for (size_t i = 0; i < n; i++) {
    int c = data[i];
    if (prefix < 0) {
      prefix = c;
      continue;
    }
    uint32_t k = (uint32_t(prefix) << 8 | uint32_t(c)) + 1;
    size_t h = table->Place(k);
    if (table->key[h] == k) {
      prefix = table->code[h];
      continue;
    }
    bits.Put(prefix);
    table->key[h] = k;
    table->code[h] = uint16_t(next++);
    // The decoder widens its codes one code early: when the table reaches 511, 1023, 2047.
    if (next + 1 > (1 << bits.width) && bits.width < 12) bits.width++;
    if (next >= kMostCodes) {
      bits.Put(kClear);
      table->Clear();
      next = kFirst;
      bits.width = 9;
    }
    prefix = c;
  }
  if (prefix >= 0) bits.Put(prefix);
  // The end code is read at the width the decoder has after this last code.
  if (prefix >= 0 && next + 1 + 1 > (1 << bits.width) && bits.width < 12) bits.width++;
  bits.Put(kEnd);
  bits.End();
}

void TiffDotsPerInch(const DecodedFacts &f, uint32_t *x, uint32_t *y) {
  *x = f.xPerMetre ? uint32_t(PhysDpi(f.xPerMetre)) : f.xdpi;
  *y = f.yPerMetre ? uint32_t(PhysDpi(f.yPerMetre)) : f.ydpi;
  if (*x == 0 || *y == 0) *x = *y = kDefaultDpi;
}

bool EncodeCmykTiff(const DecodedPicture &p, std::string *out, std::string *reason) {
  const DecodedFacts &f = p.facts;
  uint64_t rowBytes = RowBytes(f.width, f.layout, f.bitDepth);
  if (f.layout != SampleLayout::kCmyk || f.bitDepth != 8 || f.width == 0 ||
      f.height == 0 || p.stride < rowBytes || p.samples.size() / p.stride < f.height) {
    *reason = "decoded samples that do not match the picture's header";
    return false;
  }
  uint32_t rowsPerStrip = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(f.height, kStripBytes / rowBytes)));
  size_t start = out->size();
  Out o{out};
  out->append("II*\0", 4);
  o.Put(0, 4);  // the IFD's offset, once the strips are written
  std::vector<uint32_t> offsets, lengths;
  std::vector<unsigned char> strip;
  for (uint32_t y = 0; y < f.height; y += rowsPerStrip) {
    uint32_t rows = std::min(rowsPerStrip, f.height - y);
    strip.resize(size_t(rowBytes) * rows);
    for (uint32_t r = 0; r < rows; r++)
      std::memcpy(strip.data() + size_t(r) * size_t(rowBytes), p.samples.data() + size_t(y + r) * p.stride,
                  size_t(rowBytes));
    offsets.push_back(uint32_t(out->size() - start));
    LzwEncode(strip.data(), strip.size(), out);
    lengths.push_back(uint32_t(out->size() - start - offsets.back()));
    if (out->size() - start > UINT32_MAX / 2) {
      out->resize(start);
      *reason = "a CMYK picture whose TIFF would pass 2 GB";
      return false;
    }
  }
  if ((out->size() - start) % 2) out->push_back('\0');  // the IFD on a word boundary
  uint32_t xdpi, ydpi;
  TiffDotsPerInch(f, &xdpi, &ydpi);
  uint32_t bits = uint32_t(f.bitDepth);
  std::vector<Entry> e = {
      {256, kLong, {f.width}},
      {257, kLong, {f.height}},
      {258, kShort, {bits, bits, bits, bits}},
      {259, kShort, {5}},  // LZW
      {262, kShort, {5}},  // separated
      {273, kLong, offsets},
      {277, kShort, {4}},
      {278, kLong, {rowsPerStrip}},
      {279, kLong, lengths},
      {282, kRational, {xdpi, 1}},
      {283, kRational, {ydpi, 1}},
      {284, kShort, {1}},  // chunky
      {296, kShort, {2}},  // inches
  };
  uint32_t ifd = uint32_t(out->size() - start);
  for (int i = 0; i < 4; i++) (*out)[start + 4 + size_t(i)] = char(ifd >> (8 * i) & 0xFF);
  // Values that do not fit an entry's four bytes follow the IFD.
  uint32_t values = ifd + 2 + uint32_t(e.size()) * 12 + 4;
  std::string after;
  Out a{&after};
  o.Put(e.size(), 2);
  for (const Entry &x : e) {
    size_t size = x.type == kShort ? 2 : 4;
    uint32_t count = uint32_t(x.type == kRational ? x.values.size() / 2 : x.values.size());
    o.Put(x.tag, 2);
    o.Put(x.type, 2);
    o.Put(count, 4);
    if (x.values.size() * size <= 4) {
      for (uint32_t v : x.values) o.Put(v, size);
      o.Put(0, 4 - x.values.size() * size);
    } else {
      o.Put(values + after.size(), 4);
      for (uint32_t v : x.values) a.Put(v, size);
    }
  }
  o.Put(0, 4);  // no further IFD
  out->append(after);
  return true;
}
