// What every fuzz target shares: a failed check ends the run, and inputs as
// files.
#ifndef TOXPS_FUZZ_SUPPORT_H
#define TOXPS_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A check that stops the fuzzer where it failed, whatever the build's flags.
inline void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The input as a file open for reading.
inline FILE *OpenBytes(const uint8_t *data, size_t size) {
  if (size == 0) return std::fopen("/dev/null", "rb");  // fmemopen refuses an empty buffer
  return fmemopen(const_cast<uint8_t *>(data), size, "rb");
}

#endif
