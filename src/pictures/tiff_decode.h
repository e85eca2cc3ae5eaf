// TIFF pages that no reader draws as they are (tiled, separate planes,
// 16-bit with a predictor, signed samples, CIE L*a*b*, YCbCr outside JPEG,
// compressions MuPDF lacks, ...), decoded by libtiff to the samples a PNG
// holds (decoded_picture.h). The one place this program opens a TIFF file
// with libtiff: LoadBitmap's TIFF reading opens it here too.
#ifndef TOXPS_PICTURES_TIFF_DECODE_H
#define TOXPS_PICTURES_TIFF_DECODE_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "pictures/decoded_picture.h"
#include "pictures/tiff_header.h"

typedef struct tiff TIFF;  // libtiff's handle (tiffio.h)
struct TiffFunctions;      // libtiff's functions (pictures/tiff_library.h)

// libtiff (`lib`, from Libtiff) on the file open on `file`, its messages
// kept from stderr (the first error goes to *error when not null, which must
// outlive the handle), no one buffer larger than `maxAllocation`. `mapped`: the file is read
// whole into memory (up to maxAllocation) as libtiff's map of it, which its
// RGBA reading of tiled pages needs. Null when libtiff refuses the file.
// Close with lib.TIFFClose; the file stays the caller's.
TIFF *OpenTiff(const TiffFunctions &lib, FILE *file, uint64_t maxAllocation, std::string *error,
               bool mapped = false);

// The facts of the page whose IFD is at `ifd` (a page ReadTiffPages marked
// `decode`), as it decodes: samples from libtiff's view of the page, the
// resolution and orientation `header` gives (the page reader's, by MuPDF's
// rule). False with a reason for a page this program cannot decode.
bool ReadTiffDecodedFacts(FILE *file, uint64_t ifd, const ImageHeader &header,
                          DecodedFacts *facts, std::string *reason);

// The page's samples as ReadTiffDecodedFacts describes them, within `limits`.
bool DecodeTiffPage(FILE *file, uint64_t size, uint64_t ifd, const DecodeLimits &limits,
                    DecodedPicture *picture, std::string *reason);

#endif
