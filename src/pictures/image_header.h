// What a picture file's header says: format, size, colour model, resolution
// per axis and Exif orientation. The page layout and LoadBitmap both read a
// picture through this one reader, so they agree on every fact.
#ifndef TOXPS_PICTURES_IMAGE_HEADER_H
#define TOXPS_PICTURES_IMAGE_HEADER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class ImageFormat : uint8_t { kJpeg, kPng, kTiff };

// How a file of each format begins: a JPEG's first marker and the PNG
// signature.
const unsigned char kJpegStart[3] = {0xFF, 0xD8, 0xFF};
const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A TIFF file's byte order and version: classic (42) and BigTIFF (43), each
// little- and big-endian.
const unsigned char kTiffSignatures[4][4] = {
    {'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
bool IsTiffSignature(const unsigned char *head, size_t n);

// Whether `bytes` (the first `n` of a part) begin as a file of `format`
// does; fewer bytes than the signature never do. The read-ahead checks every
// picture part's first bytes with it, so that a file replaced since the plan
// is not stored under the planned format's name.
bool StartsAs(ImageFormat format, const unsigned char *bytes, size_t n);

enum class ColourModel : uint8_t {
  kGray,     // JPEG 1 component; PNG colour types 0 and 4; TIFF bilevel and gray
  kRgb,      // JPEG 3 components; PNG colour types 2 and 6; TIFF RGB and YCbCr
  kCmyk,     // JPEG 4 components (CMYK or YCCK); TIFF separated
  kPalette,  // PNG colour type 3; TIFF palette
};

// The resolution of a picture that states none, as both readers take it.
const int32_t kDefaultDpi = 96;

// The plan holds one a page: its fields are laid out without holes, each
// as wide as what it holds (56 bytes).
struct ImageHeader {
  ImageFormat format = ImageFormat::kJpeg;
  ColourModel colour = ColourModel::kRgb;
  bool alpha = false;     // PNG colour types 4 and 6; TIFF with an alpha extra sample
  bool jfif = false;      // JPEG: a JFIF APP0 segment, the one resolution libgxps reads
  int32_t width = 0, height = 0;  // pixels as stored, before any orientation
  int bitDepth = 8;       // PNG: IHDR's bit depth; JPEG: 8 (or 12); TIFF: bits a sample
  int32_t xdpi = kDefaultDpi, ydpi = kDefaultDpi;  // the readers' rule; always > 0
  uint8_t orientation = 1;  // Exif Orientation 1..8; 1 when absent or invalid
  bool cutShort = false;  // JPEG: the file ends before its end marker
  // JPEG with jfif: the density as the last JFIF segment states it (libjpeg
  // takes the last; its unit a byte, its densities 16 bits each), and where
  // in the file its unit byte lies, the densities following it.
  uint8_t jfifUnit = 0;   // 0 aspect ratio only, 1 dots per inch, 2 dots per cm, or as stored
  uint8_t physUnit = 0;   // PNG: the unit of the first pHYs below, as stored
  uint16_t jfifX = 0, jfifY = 0;
  uint64_t jfifAt = 0;
  // PNG: libpng (so libgxps and GhostXPS) reads only the first pHYs before
  // IDAT, each axis apart; MuPDF the last one anywhere, X for both. Where
  // that first one begins (its length field; 0 when there is none) and its
  // values as stored (its unit above).
  uint64_t physAt = 0;
  uint32_t physX = 0, physY = 0;
};

// Whether MuPDF draws the picture at all: it sizes a picture in whole units
// of 1/96 inch, width * 96 / xdpi truncated, and one under a unit on either
// axis comes out as nothing, whatever the page asks for.
bool DrawnByMupdf(const ImageHeader &header);

// Where libjpeg's own messages go besides the reason: the writer keeps them
// on stderr as it always printed them; LoadBitmap reports by value alone.
// kKept holds them back, each line with its line end, for a caller reading
// headers on several threads to print in the pages' order.
enum class HeaderMessages { kStderr, kQuiet, kKept };

// Reads the header of the picture file open on `file` (at its start),
// picking the format by its signature: a JPEG, PNG or TIFF file's here (of a
// TIFF file, its first page's: tiff_header.h), any other kind's by its
// decoder, below. A JPEG file is read forward (but for its last two bytes), a PNG file
// forward with the chunks of no use sought over, a TIFF file at the offsets
// its IFDs give (so it must be a file, not a pipe); the file is left open at
// an unspecified position. On failure gives false, leaves *header as it was
// and sets `reason` to a few words without a line end: libjpeg's own message
// for a header it refuses, what is wrong with a PNG or TIFF header, or for
// any other file that it is none of them. With kKept, libjpeg's lines are
// added to *kept. A JPEG file that uses a quantisation table before it is
// defined is refused: libjpeg, so every reader, stops there. Whether a JPEG
// file reaches its end marker is told by its last two bytes where the file
// can be read at an offset; when those are not the marker (data after it, or
// a file cut short), and for a pipe, the scans after the first are walked to
// it. Never throws but std::bad_alloc for a TIFF file.
//
// A picture XPS cannot hold as it is (GIF, BMP, ... : decoded_picture.h) is
// read by its decoder: *header is then the part it becomes (decoded_part.h)
// and *decoded its facts; one whose format this build has no decoder for
// is refused ("GIF pictures are not supported by this build"), and without
// `decoded` any ("GIF pictures are not read here"). Any other file is
// refused saying what it is (other_formats.h).
//
// With `tiffPages`, a TIFF file's every page is read, each with its part
// (tiff_container.h), in the one walk of its IFDs that gives *header from
// the first; on failure *tiffPages holds the pages before the one that failed.
struct DecodedFacts;
struct TiffSourcePage;
bool ReadImageHeader(FILE *file, ImageHeader *header, std::string *reason,
                     HeaderMessages messages = HeaderMessages::kStderr,
                     std::string *kept = nullptr, DecodedFacts *decoded = nullptr,
                     std::vector<TiffSourcePage> *tiffPages = nullptr);
// The same from the file's first bytes, read already (`head`, of `n` bytes,
// `ended` when they are all of it), with `file` open just past them; `file`
// may be null for a JPEG they hold whole (ImageHeaderNeedsStream), whose
// header is read from them alone.
const size_t kImageHeadSize = 4096;
bool ImageHeaderNeedsStream(const unsigned char *head, size_t n, bool ended);
bool ReadImageHeaderAfter(const unsigned char *head, size_t n, bool ended, FILE *file,
                          ImageHeader *header, std::string *reason, HeaderMessages messages,
                          std::string *kept, DecodedFacts *decoded,
                          std::vector<TiffSourcePage> *tiffPages);

// The dots per inch the readers take from a PNG's pHYs of `perMetre` pixels
// per metre on the X axis, for both axes (MuPDF's rule).
int32_t PhysDpi(uint32_t perMetre);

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
// A PNG file's bytes, at least up to the header of its first IDAT: signature,
// IHDR, and the last pHYs before IEND. Bytes that end before IDAT are a file
// cut short; after it they only end the search for a pHYs. Sets *header and
// gives true, or gives false and a reason.
bool ReadPngHeader(const unsigned char *data, size_t size, ImageHeader *header,
                   std::string *reason);

#endif
