// The benchmark's one generator of picture content: xorshift64*, so that a
// seed always draws the same picture on every machine.
#ifndef TOXPS_BENCH_RANDOM_H
#define TOXPS_BENCH_RANDOM_H

#include <cstdint>

struct Random {
  uint64_t state;
  uint32_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return uint32_t((state * 0x2545F4914F6CDD1DULL) >> 32);
  }
  double Unit() { return Next() / 4294967296.0; }
};

#endif
