// Every reader alike for a PNG whose resolution libpng reads otherwise than
// MuPDF: MuPDF takes the last pHYs before IEND (after the image data too)
// with X's value on both axes; libpng, so libgxps and GhostXPS, the first
// one before IDAT alone, each axis apart (a 72 x 144 dpi file shows there at
// half MuPDF's height in its box). A pHYs stating MuPDF's resolution on both
// axes, in the first one's place or, when none precedes IDAT, inserted after
// IHDR, makes them agree; MuPDF's reading does not change. Every other byte
// of the file stays as it is.
#ifndef TOXPS_PICTURES_PNG_PHYS_H
#define TOXPS_PICTURES_PNG_PHYS_H

#include <cstdint>
#include <memory>

#include "pictures/image_header.h"
#include "pictures/picture_part.h"

// Whether libpng reads this PNG at other whole dots per inch than MuPDF on
// either axis (libgxps's exact products differ from MuPDF's rounding by
// less than a dot, which no restating mends).
bool SizedAlikeOnlyWithPhys(const ImageHeader &header);

// The part of a `size`-byte PNG file with the header's resolution stated in
// its first pHYs. Null when that resolution has no pHYs MuPDF reads back.
std::unique_ptr<PicturePart> WithPhysRestated(const ImageHeader &header, uint64_t size);

#endif
