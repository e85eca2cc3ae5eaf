// Real numbers as page markup writes them; see decimal_text.h.
#include "xps/decimal_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

size_t FormatFixed(double v, int decimals, char *out) {
  long long unit = 1;
  for (int i = 0; i < decimals; i++) unit *= 10;
  long long scaled = std::llround(std::fabs(v) * double(unit));
  long long whole = scaled / unit, fraction = scaled % unit;
  char *at = out, *end = out + 31;  // room for the ending zero
  // Tested after rounding, so -0.00001 at 4 decimals gives "0", not "-0".
  if (v < 0 && scaled) *at++ = '-';
  at = std::to_chars(at, end, whole).ptr;
  if (fraction != 0) {
    // Each zero cut lowers decimals too, keeping it the number of places the fraction spans.
    while (fraction % 10 == 0) { fraction /= 10; decimals--; }
    char digits[24];
    char *last = std::to_chars(digits, digits + sizeof digits, fraction).ptr;
    *at++ = '.';
    // Puts back the zeros an integer fraction loses: 1.05 at 4 decimals leaves 5 with decimals 2,
    // so one zero precedes it.
    for (int zeros = decimals - int(last - digits); zeros > 0; zeros--) *at++ = '0';
    std::memcpy(at, digits, size_t(last - digits));
    at += last - digits;
  }
  *at = '\0';
  return size_t(at - out);
}
