// Real numbers as page markup writes them: fixed decimals, no exponent, the
// same in every C locale.
#ifndef TOXPS_XPS_DECIMAL_TEXT_H
#define TOXPS_XPS_DECIMAL_TEXT_H

#include <cstddef>

// v with at most `decimals` decimals and no trailing zeros (v times
// 10^decimals within a long long); gives the length written (out holds at
// least 32 bytes, ended by a zero).
size_t FormatFixed(double v, int decimals, char *out);

#endif
