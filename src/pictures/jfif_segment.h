// Every reader alike for a JPEG whose resolution lives only in Exif or
// Photoshop's segment: MuPDF reads it there, libgxps reads JFIF alone and
// takes 96 dpi without it. A JFIF segment right after SOI that states the
// same resolution makes libgxps agree; MuPDF's reading does not change, as
// its rule looks at JFIF last. Every other byte of the file stays as it is.
#ifndef TOXPS_PICTURES_JFIF_SEGMENT_H
#define TOXPS_PICTURES_JFIF_SEGMENT_H

#include <cstdint>
#include <memory>

#include "pictures/image_header.h"
#include "pictures/picture_part.h"

// Whether libgxps sizes this picture otherwise than MuPDF for want of a JFIF
// segment: a JPEG without one whose resolution, as MuPDF reads it, is not 96.
bool SizedAlikeOnlyWithJfif(const ImageHeader &header);

// The part of a `size`-byte JPEG file with a JFIF segment stating the
// header's resolution in dots per inch inserted after SOI; null when the
// resolution does not fit JFIF's 16-bit densities.
std::unique_ptr<PicturePart> WithJfifSegment(const ImageHeader &header, uint64_t size);

#endif
