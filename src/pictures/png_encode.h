// A decoded picture's samples written as a PNG, exactly: the same width,
// height, bit depth and colour type, its palette and transparency, its ICC
// profile and its resolution. The stored form of every picture XPS cannot
// hold as it is (decoded_picture.h).
#ifndef TOXPS_PICTURES_PNG_ENCODE_H
#define TOXPS_PICTURES_PNG_ENCODE_H

#include <cstdint>
#include <string>

#include "pictures/decoded_picture.h"

// The pHYs a picture of these facts is written with: pixels per metre on
// each axis, 0 for none (the file states no resolution). A resolution in
// dots per inch becomes the number of pixels per metre nearest to it, which
// MuPDF's rounding turns back into the same dots per inch and libgxps's exact
// product into less than a thousandth of a dot from it.
void PngPixelsPerMetre(const DecodedFacts &facts, uint32_t *x, uint32_t *y);

// The pixels per metre nearest to `dpi`, which MuPDF's rounding turns back
// into `dpi`; 0 for 0 and past what MuPDF's arithmetic reads.
uint32_t PerMetre(uint32_t dpi);

// A pHYs chunk of x by y pixels per metre, with its CRC.
std::string PhysChunk(uint32_t x, uint32_t y);

// Appends the PNG of `picture` (any layout but kCmyk) to *out. False, with
// a reason, only for samples that do not match their facts. May throw
// std::bad_alloc.
bool EncodePng(const DecodedPicture &picture, std::string *out, std::string *reason);

#endif
