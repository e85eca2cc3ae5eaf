// Every reader alike for a JPEG whose JFIF segment does not state the
// resolution MuPDF reads: MuPDF reads Exif or Photoshop's segment first,
// libgxps reads JFIF alone and takes 96 dpi without it. A JFIF segment that
// states MuPDF's resolution makes libgxps agree; MuPDF's reading does not
// change, as its rule looks at JFIF last. So the part either gets a segment
// inserted after SOI, or has the density of the file's own segment restated;
// every other byte of the file stays as it is.
#ifndef TOXPS_PICTURES_JFIF_SEGMENT_H
#define TOXPS_PICTURES_JFIF_SEGMENT_H

#include <cstdint>
#include <memory>

#include "pictures/image_header.h"
#include "pictures/picture_part.h"

// Whether libgxps sizes this picture otherwise than MuPDF: a JPEG without a
// JFIF segment whose resolution, as MuPDF reads it, is not 96 on both axes,
// or one whose JFIF density, as libgxps reads it (dots per inch as they are,
// per centimetre times 2.54 exactly, any other unit 96), is not MuPDF's.
bool SizedAlikeOnlyWithJfif(const ImageHeader &header);

// The part of a `size`-byte JPEG file with the header's resolution stated in
// dots per inch in JFIF: a segment inserted after SOI, or the file's own
// segment's unit and densities replaced. Null when the resolution does not
// fit JFIF's 16-bit densities.
std::unique_ptr<PicturePart> WithJfifSegment(const ImageHeader &header, uint64_t size);

#endif
