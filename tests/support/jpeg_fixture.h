// JPEG files made on the spot by libjpeg, with a chosen size, colour model,
// markers and picture, so that tests need no binary files of their own.
//
//   JpegSpec spec;
//   spec.components = 1;
//   spec.jfifUnit = 1, spec.jfifX = 300, spec.jfifY = 150;
//   spec.exif = ExifSpec{240, 1, 240, 1};
//   spec.segments = {{0xE1, MakeXmpSegment()}};  // an APP1 before the Exif one
//   ScratchFile file(MakeJpeg(spec));
//
// Files, scratch files and folders come from files.h, included here.
#ifndef TOXPS_TESTS_JPEG_FIXTURE_H
#define TOXPS_TESTS_JPEG_FIXTURE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files.h"

// IFD0 of an Exif APP1 segment: Orientation, XResolution and YResolution
// as rationals, then ResolutionUnit.
struct ExifSpec {
  uint32_t xNum = 72, xDen = 1;
  uint32_t yNum = 72, yDen = 1;
  uint16_t unit = 2;       // 2 inch, 3 centimetre, any other value as given; 0 omits the tag
  bool bigEndian = false;  // "MM" byte order instead of "II"
  std::optional<uint16_t> orientation = std::nullopt;  // a SHORT as given (0 and 9 too); none omits the tag
  bool valuesFirst = false;  // the rationals between the TIFF header and IFD0
};

// An APP segment: its marker (0xE0 + n for APPn) and body.
struct JpegSegment {
  int marker;
  std::string body;
};

enum class JpegContent {
  kSolid,     // every pixel is `fill`
  kFramed,    // a border `frameWidth` pixels wide in `frame` round a `fill` inside
  kGradient,  // every component ramps across the picture (compresses like a photo's sky)
};

struct JpegSpec {
  int width = 40, height = 30;
  int components = 3;  // 1 gray, 2 of no colour space, 3 colour (stored as YCbCr), 4 CMYK
                       // (with an Adobe APP14)
  bool progressive = false;
  bool separateScans = false;  // colour: a scan of Y, then one of Cb and Cr
  int quality = 90;

  bool jfif = true;  // write a JFIF APP0 segment with the fields below
  int jfifUnit = 0;  // 0 aspect ratio only, 1 dots per inch, 2 dots per cm; written as given
  int jfifX = 1, jfifY = 1;

  std::vector<JpegSegment> segments;  // after the JFIF (or Adobe) segment, in order
  std::optional<ExifSpec> exif;       // an Exif APP1 segment after those

  // Colours are samples in the file's own model: gray uses [0], colour
  // [0..2] as R, G, B, CMYK all four.
  JpegContent content = JpegContent::kSolid;
  unsigned char fill[4] = {70, 130, 180, 0};
  unsigned char frame[4] = {20, 20, 20, 200};
  int frameWidth = 4;
  // When not empty: width * height * components samples, row by row, drawn
  // instead of `content`.
  std::vector<unsigned char> pixels;
};

// The encoded file. Empty, with a failed check, when libjpeg refuses these settings
// (for example a size of 0) or `pixels` has the wrong size.
std::string MakeJpeg(const JpegSpec &spec);

// The body of the APP1 segment that MakeJpeg writes: "Exif\0\0", the TIFF
// header with IFD0 at offset 8, its entries in tag order, a next-IFD offset
// of 0, then the X and Y rationals (with valuesFirst: the rationals at
// offset 8, IFD0 at 24).
std::string MakeExifSegment(const ExifSpec &exif);
// An APP1 body holding a small XMP packet.
std::string MakeXmpSegment();

// Where pixel (u, v) of a W x H upright picture is stored under Exif
// orientation `tag`, from the tag's definition: the upright side that the
// stored rows (0th row) and columns (0th column) start from.
void StoredAt(int tag, int W, int H, int u, int v, int *sx, int *sy);
// An APP13 body: "Photoshop 3.0\0" and one 8BIM resource 0x03ED (resolution
// info) giving xdpi and ydpi in 16.16 fixed point.
std::string MakePhotoshopSegment(uint16_t xdpi, uint16_t ydpi);

#endif
