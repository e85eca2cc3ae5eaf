// What a picture file's header says: format, size, colour model, resolution
// per axis and Exif orientation. The page layout and LoadBitmap both read a
// picture through this one reader, so they agree on every fact.
#ifndef TOXPS_PICTURES_IMAGE_HEADER_H
#define TOXPS_PICTURES_IMAGE_HEADER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum class ImageFormat { kJpeg, kPng };

// How a file of each format begins: a JPEG's first marker and the PNG
// signature.
const unsigned char kJpegStart[3] = {0xFF, 0xD8, 0xFF};
const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

enum class ColourModel {
  kGray,     // JPEG 1 component; PNG colour types 0 and 4
  kRgb,      // JPEG 3 components; PNG colour types 2 and 6
  kCmyk,     // JPEG 4 components (CMYK or YCCK)
  kPalette,  // PNG colour type 3
};

struct ImageHeader {
  ImageFormat format = ImageFormat::kJpeg;
  int32_t width = 0, height = 0;  // pixels as stored, before any orientation
  ColourModel colour = ColourModel::kRgb;
  int bitDepth = 8;       // PNG: IHDR's bit depth; JPEG: 8 (or 12)
  bool alpha = false;     // PNG colour types 4 and 6
  int32_t xdpi = 96, ydpi = 96;  // the readers' rule; always > 0
  int orientation = 1;    // Exif Orientation 1..8; 1 when absent or invalid
};

// Where libjpeg's own messages go besides the reason: the writer keeps them
// on stderr as it always printed them; LoadBitmap reports by value alone.
// kKept holds them back, each line with its line end, for a caller reading
// headers on several threads to print in the pages' order.
enum class HeaderMessages { kStderr, kQuiet, kKept };

// Reads the header of the JPEG or PNG file open on `file` (at its start),
// picking the format by its signature. The file is read forward only, never
// sought, and left open at an unspecified position. On failure gives false,
// leaves *header as it was and sets `reason` to a few words without a line
// end: libjpeg's own message for a header it refuses, what is wrong with a
// PNG header, or for any other file that it is neither JPEG nor PNG. With
// kKept, libjpeg's lines are added to *kept. Never throws.
bool ReadImageHeader(FILE *file, ImageHeader *header, std::string *reason,
                     HeaderMessages messages = HeaderMessages::kStderr,
                     std::string *kept = nullptr);

// The parsers behind it, on bytes in memory (for tests and fuzzing).

// Exif APP1 body ("Exif\0\0" + TIFF). False when it is not Exif: shorter
// than 14 bytes, or no "II*\0"/"MM\0*" after the identifier. Otherwise sets
// *hasResolution when IFD0 holds XResolution and YResolution as RATIONALs
// whose values are stored after their entry, are positive and fit an int
// (then *xdpi/*ydpi follow ResolutionUnit: 2 as is, 3 x 2.54, else 0), and
// *orientation (a SHORT 1..8, else 1).
bool ReadExifFacts(const unsigned char *data, size_t size, bool *hasResolution, int32_t *xdpi,
                   int32_t *ydpi, int *orientation);
// Photoshop APP13 body ("Photoshop 3.0\0" + 8BIM resources): the integer
// parts of resource 0x03ED's two 16.16 resolutions. False when absent.
bool ReadPhotoshopResolution(const unsigned char *data, size_t size, int32_t *xdpi,
                             int32_t *ydpi);
// A PNG file's first bytes, at least up to the header of its first IDAT:
// signature, IHDR, and any pHYs before IDAT. Bytes that end sooner are a
// file cut short. Sets *header and gives true, or gives false and a reason.
bool ReadPngHeader(const unsigned char *data, size_t size, ImageHeader *header,
                   std::string *reason);

#endif
