// CRC-32 as ZIP sums its entries: the fastest code the build has, which
// every part's sum goes through.
#ifndef TOXPS_PACKAGE_CRC32_H
#define TOXPS_PACKAGE_CRC32_H

#include <cstddef>
#include <cstdint>

// The CRC of `crc`'s bytes followed by `n` more at `data`; 0 for none.
uint32_t Crc32(uint32_t crc, const void *data, size_t n);

#endif
