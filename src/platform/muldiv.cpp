// MulDiv by its definition, for every platform: the system's own differs
// between implementations at the edges (INT32_MIN, negative halves), and page
// layouts must come out the same in every build.
#include "platform/platform.h"

namespace platform {

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t product = int64_t(a) * b;
  bool negative = (product < 0) != (c < 0);
  uint64_t p = product < 0 ? 0 - uint64_t(product) : uint64_t(product);
  uint64_t d = c < 0 ? 0 - uint64_t(int64_t(c)) : uint64_t(c);
  uint64_t q = (p + d / 2) / d;  // halves away from zero, for odd d too
  if (q > (negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX))) return -1;
  return negative ? int32_t(-int64_t(q)) : int32_t(q);
}

}  // namespace platform
