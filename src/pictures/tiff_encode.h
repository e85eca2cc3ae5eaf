// CMYK samples, which PNG cannot hold, written as the one lossless form
// XPS holds for them: a classic TIFF of LZW strips, separated (CMYK), the
// samples unchanged.
#ifndef TOXPS_PICTURES_TIFF_ENCODE_H
#define TOXPS_PICTURES_TIFF_ENCODE_H

#include <cstdint>
#include <string>

#include "pictures/decoded_picture.h"

// The resolution the file states, in whole dots per inch on each axis (the
// readers' unit for TIFF): the facts' own, 96 where they state none.
void TiffDotsPerInch(const DecodedFacts &facts, uint32_t *x, uint32_t *y);

// Appends the TIFF of `picture` (layout kCmyk, 8 bits) to *out. False,
// with a reason, for samples that do not match their facts or a file past
// 4 GiB. May throw std::bad_alloc.
bool EncodeCmykTiff(const DecodedPicture &picture, std::string *out, std::string *reason);

// TIFF's LZW (MSB first, early change) of `n` bytes, appended to *out.
void LzwEncode(const unsigned char *data, size_t n, std::string *out);

#endif
