// A sample of one bit depth at another, the one rule every decoder that
// widens samples follows: a value of `bits` bits to `target` (8 or 16) bits
// by repeating its bits below themselves, v << (16 - 10) | v >> (2 * 10 - 16)
// for 10 to 16, which is exact where it can be (0 stays 0, the largest value
// becomes the largest, and a value of 8 bits goes to 16 times 257); a value
// of more bits than `target` loses its low bits.
#ifndef TOXPS_PICTURES_SAMPLE_DEPTH_H
#define TOXPS_PICTURES_SAMPLE_DEPTH_H

#include <cstdint>

inline uint32_t ScaleSample(uint32_t v, int bits, int target) {
  if (bits >= target) return v >> (bits - target);
  uint32_t out = v << (target - bits);
  for (int filled = bits; filled < target; filled *= 2) out |= out >> filled;
  return out;
}

#endif
