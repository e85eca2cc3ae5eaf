// The one rule for a picture XPS cannot hold as it is (decoded_picture.h):
// what its part will be, told from its facts at plan time, and that part
// made from the file when it is written: a PNG of exactly its samples, or
// for CMYK samples, which PNG has no form for, a stripped LZW TIFF of them.
#ifndef TOXPS_PICTURES_DECODED_PART_H
#define TOXPS_PICTURES_DECODED_PART_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "pictures/decoded_picture.h"
#include "pictures/image_header.h"
#include "pictures/picture_part.h"

// The header of the part a picture of these facts becomes: its stored
// format, size, colour, bit depth, the resolution the readers will read
// from it, and the orientation the page applies. False, with a reason, for
// facts no stored form holds (a decoder's fault or a hostile header).
bool StoredHeader(const DecodedFacts &facts, ImageHeader *header, std::string *reason);

// Decodes the file open on `file` (of `size` bytes, read from its start) as
// `decoding` says and appends its stored form to *out. A file that is no
// longer what the plan read (another kind, other facts) fails "changed since
// it was read"; a damaged one with the decoder's reason. May throw
// std::bad_alloc.
bool MakeDecodedPart(FILE *file, uint64_t size, const Decoding &decoding, std::string *out,
                     std::string *reason);

#endif
