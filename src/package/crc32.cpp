// Measured on this build's machines over 2 KB and 128 KB blocks, on one
// core: zlib's crc32 1.3 and 5 GB/s, libdeflate's 9 and 16, ISA-L's 33 and
// 36 (its folding code). ISA-L where the system has it; the Windows prefix
// has zlib.
#include "package/crc32.h"

#ifdef TOXPS_HAVE_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

#include <climits>

uint32_t Crc32(uint32_t crc, const void *data, size_t n) {
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
#ifdef TOXPS_HAVE_ISAL
  while (n > 0) {
    uint64_t now = n > UINT32_MAX ? UINT32_MAX : n;
    crc = crc32_gzip_refl(crc, bytes, now);
    bytes += now, n -= size_t(now);
  }
#else
  while (n > 0) {
    uInt now = n > UINT_MAX ? UINT_MAX : uInt(n);
    crc = uint32_t(crc32(crc, bytes, now));
    bytes += now, n -= now;
  }
#endif
  return crc;
}
