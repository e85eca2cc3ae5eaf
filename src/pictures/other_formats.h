// Files that are no picture this program takes, told by their signature so
// that the refusal names what they are: documents and drawings (PDF,
// PostScript, EPS, SVG), Photoshop files, icons, camera raw files (TIFF
// files themselves: tiff_header.h tells them apart), and anything unknown.
#ifndef TOXPS_PICTURES_OTHER_FORMATS_H
#define TOXPS_PICTURES_OTHER_FORMATS_H

#include <cstddef>
#include <string>

// The reason a file beginning with these `n` bytes (all it has, or at
// least the first 4096) is refused: "a PDF document, not a picture", or for
// a file of no kind known here, one naming the formats that are taken.
std::string OtherFormatReason(const unsigned char *head, size_t n);

#endif
