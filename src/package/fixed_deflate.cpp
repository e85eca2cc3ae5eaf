// Greedy matching over the text itself, then the fixed codes of RFC 1951,
// 3.2.6: no trees to build or send, which is what costs zlib the most on a
// text of a few hundred bytes.
#include "package/fixed_deflate.h"

#include <algorithm>
#include <cstring>

namespace {

const uint32_t kWindow = 32768;  // the farthest a deflate distance reaches
const int kMinMatch = 3, kMaxMatch = 258;
const int kHashBits = 12;
// Candidates tried per position: the texts are short, so a long search is
// cheap and finds what zlib's best level finds.
const int kChainLimit = 64;
// As zlib: a 3-byte match so far away costs more bits than its literals.
const uint32_t kFarForThree = 4096;

// A code and its extra bits, in the order they are sent (deflate sends a
// Huffman code from its top bit, everything else from its bottom bit).
struct Code {
  uint32_t bits;
  int count;
};

uint32_t Reversed(uint32_t code, int count) {
  uint32_t r = 0;
  for (int i = 0; i < count; i++) r |= (code >> i & 1) << (count - 1 - i);
  return r;
}

// The fixed literal/length code of symbol 0-287.
Code Symbol(int s) {
  if (s < 144) return {Reversed(0x30 + s, 8), 8};
  if (s < 256) return {Reversed(0x190 + s - 144, 9), 9};
  if (s < 280) return {Reversed(s - 256, 7), 7};
  return {Reversed(0xC0 + s - 280, 8), 8};
}

int FloorLog2(uint32_t v) { return 31 - __builtin_clz(v); }

// The length code of a match of 3-258 bytes with its extra bits.
Code Length(int length) {
  int l = length - kMinMatch;
  if (length == kMaxMatch) return Symbol(285);
  if (l < 8) return Symbol(257 + l);
  int n = FloorLog2(uint32_t(l)), extra = n - 2;
  Code c = Symbol(257 + 4 * (n - 1) + (l >> extra & 3));
  return {c.bits | uint32_t(l & ((1 << extra) - 1)) << c.count, c.count + extra};
}

// The distance code of 1-32768 (five bits, fixed) with its extra bits.
Code Distance(uint32_t distance) {
  uint32_t d = distance - 1;
  if (d < 4) return {Reversed(d, 5), 5};
  int n = FloorLog2(d), extra = n - 1;
  uint32_t code = 2 * uint32_t(n) + (d >> extra & 1);
  return {Reversed(code, 5) | (d & ((1u << extra) - 1)) << 5, 5 + extra};
}

struct Tables {
  Code literal[256];
  Code length[kMaxMatch + 1];
  Tables() {
    for (int s = 0; s < 256; s++) literal[s] = Symbol(s);
    for (int l = kMinMatch; l <= kMaxMatch; l++) length[l] = Length(l);
  }
};

const Tables &Codes() {
  static const Tables tables;
  return tables;
}

// Bits sent from the bottom up into a buffer sized for the worst case; a
// 32-bit word is stored once all its bits are known, so no store reaches
// past the bytes the stream ends with.
class BitWriter {
 public:
  explicit BitWriter(unsigned char *out) : out_(out), start_(out) {}
  // At most 32 bits at a time, which holds a match's length and distance.
  void Put(Code c) {
    pending_ |= uint64_t(c.bits) << count_;
    count_ += c.count;
    if (count_ >= 32) {
      unsigned char word[4] = {static_cast<unsigned char>(pending_), static_cast<unsigned char>(pending_ >> 8),
                               static_cast<unsigned char>(pending_ >> 16),
                               static_cast<unsigned char>(pending_ >> 24)};
      std::memcpy(out_, word, 4);
      out_ += 4;
      pending_ >>= 32;
      count_ -= 32;
    }
  }
  size_t Finish() {
    for (; count_ > 0; count_ -= 8) {
      *out_++ = static_cast<unsigned char>(pending_);
      pending_ >>= 8;
    }
    return size_t(out_ - start_);
  }

 private:
  unsigned char *out_, *start_;
  uint64_t pending_ = 0;
  int count_ = 0;
};

uint32_t Hash(const unsigned char *p) {
  uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

// How many of the first `limit` bytes at `a` and `b` agree, eight at a time.
uint32_t MatchLength(const unsigned char *a, const unsigned char *b, uint32_t limit) {
  uint32_t n = 0;
  for (; n + 8 <= limit; n += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) / 8);  // little-endian: the first byte is lowest
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

}  // namespace

void FixedDeflater::Deflate(const std::string &text, std::string *out) {
  const Tables &codes = Codes();
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text.data());
  const uint32_t size = uint32_t(text.size());
  // No byte costs more than a literal's 9 bits (a match: at most 25 bits for
  // 3 bytes, 31 for 115); the block's header and end take 10 bits.
  out->resize(text.size() + text.size() / 8 + 3);
  // Positions go in the tables above `base_`, which each text moves past the
  // last, so that older entries read as empty without clearing the table.
  if (head_.empty() || base_ > UINT32_MAX - size - 1) {
    head_.assign(size_t(1) << kHashBits, 0);
    base_ = 0;
  }
  if (prev_.size() < text.size()) prev_.resize(text.size());
  BitWriter bits(reinterpret_cast<unsigned char *>(&(*out)[0]));
  bits.Put({3, 3});  // the final block, fixed codes
  uint32_t *head = head_.data(), *prev = prev_.data();
  auto insert = [&](uint32_t at, uint32_t h) {
    prev[at] = head[h];
    head[h] = base_ + at + 1;
  };
  for (uint32_t at = 0; at < size;) {
    uint32_t best = 0, bestDistance = 0;
    if (size - at >= uint32_t(kMinMatch)) {
      uint32_t limit = std::min<uint32_t>(kMaxMatch, size - at);
      uint32_t h = Hash(s + at);
      uint32_t candidate = head[h];
      for (int tries = kChainLimit; candidate > base_ && tries > 0; tries--) {
        uint32_t from = candidate - base_ - 1, distance = at - from;
        if (distance > kWindow) break;  // the chain runs back in the text
        candidate = prev[from];
        // Only a match longer than the best so far counts, so one that
        // differs at the best's end is passed at once.
        if (s[from + best] != s[at + best]) continue;
        uint32_t n = MatchLength(s + from, s + at, limit);  // may run past `at`: overlapping
        if (n > best && (n > uint32_t(kMinMatch) || distance <= kFarForThree)) {
          best = n;
          bestDistance = distance;
          if (n == limit) break;
        }
      }
      insert(at, h);
    }
    if (best >= uint32_t(kMinMatch)) {
      bits.Put(codes.length[best]);
      bits.Put(Distance(bestDistance));
      uint32_t end = at + best;
      for (at++; at < end; at++)
        if (size - at >= uint32_t(kMinMatch)) insert(at, Hash(s + at));
    } else {
      bits.Put(codes.literal[s[at]]);
      at++;
    }
  }
  bits.Put(Symbol(256));  // end of block
  out->resize(bits.Finish());
  base_ += size;
}
