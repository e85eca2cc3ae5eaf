// Pictures that XPS cannot hold as they are (GIF, BMP, WebP, PNM, HEIF,
// JPEG 2000, JPEG XL, the TIFF kinds no reader draws alike): decoded to
// their samples, so that the page holds a PNG of exactly those samples (or,
// for CMYK, which PNG has no form for, an LZW TIFF of them). Never a lossy
// re-encode. Each format's decoder lives in a file of its own
// (decode_<format>.cpp) behind the one table below; the plan reads only a
// decoder's facts, and the pixels are decoded when the part is written, a
// few pages at a time, so memory follows the pictures decoded at once.
#ifndef TOXPS_PICTURES_DECODED_PICTURE_H
#define TOXPS_PICTURES_DECODED_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What a source file is, by its signature; the stored form is another matter
// (ImageHeader::format).
enum class SourceKind : uint8_t {
  kJpeg, kPng, kTiff,  // stored unchanged, or in a new container around their data
  kGif, kBmp, kWebp, kPnm, kHeic, kAvif, kJpeg2000, kJpegXl,
};

// "GIF", "BMP", "WebP", "PNM", "HEIC", "AVIF", "JPEG 2000", "JPEG XL", ...:
// how messages and the summary name a kind.
const char *SourceKindName(SourceKind kind);

// The samples as a PNG holds them (kCmyk: as a TIFF does).
enum class SampleLayout : uint8_t { kGray, kGrayAlpha, kRgb, kRgba, kPalette, kCmyk };

// What a file's header says, read without decoding a sample: all the plan
// needs to lay out its page.
struct DecodedFacts {
  SourceKind kind = SourceKind::kPng;
  uint32_t width = 0, height = 0;  // the picture's pixels as decoded, before any orientation
  SampleLayout layout = SampleLayout::kRgb;
  int bitDepth = 8;  // bits a sample: 1, 2, 4 or 8 for gray and palette; 8 or 16 otherwise
  // The file's own resolution: dots per inch, or pixels per metre where the
  // format states metres (BMP); 0 where it states none (then 96 dpi).
  uint32_t xdpi = 0, ydpi = 0;
  uint32_t xPerMetre = 0, yPerMetre = 0;
  int orientation = 1;      // 1..8 as Exif numbers them: the page turns the picture, never its pixels
  bool lossy = false;       // the samples come from lossy coded data (lossy WebP, HEIC, ...)
  // The samples are not the source's own values: colours converted to sRGB
  // (the source's space has no PNG form), or rescaled to a depth PNG has (a
  // PNM maxval such as 100 or 1000).
  bool converted = false;
  uint32_t frames = 1;      // an animation's or sequence's images; the page is the first
  // A JPEG XL file that carries what it takes to rebuild its original JPEG:
  // the page is that JPEG (RebuildJpeg), not samples.
  bool rebuildsJpeg = false;
};

// The resolution a picture's facts give, in dots per inch, 0 where they give
// none: dpi as stated, else pixels per metre as MuPDF reads a PNG's pHYs
// (PhysDpi, image_header.h).
struct Dpi {
  uint32_t x = 0, y = 0;
};
Dpi PictureDpi(const DecodedFacts &facts);

// A decoded picture: its facts and its samples.
struct DecodedPicture {
  DecodedFacts facts;
  std::vector<unsigned char> palette;       // kPalette: RGB triples, 1 to 256 entries
  std::vector<unsigned char> paletteAlpha;  // kPalette: an alpha per entry, may be shorter (PNG tRNS)
  std::string icc;                          // an ICC profile, carried as the PNG's iCCP
  size_t stride = 0;                        // bytes from one row to the next
  // `height` rows, top down, each packed as a PNG row is without its filter
  // byte: samples of fewer than 8 bits most significant first, 16-bit
  // samples big-endian, interleaved in the layout's order (CMYK for kCmyk).
  std::vector<unsigned char> samples;
};

// The most a decode may take; a decoder refuses, from the header alone and
// before it allocates, a picture whose samples would pass either.
struct DecodeLimits {
  uint64_t maxPixels = uint64_t(1) << 28;  // 268 megapixels
  uint64_t maxBytes = uint64_t(1) << 30;   // the samples, and any buffer of the decoder's
};

// How many of a file's first bytes `Recognise` needs to see.
const size_t kSniffBytes = 32;

// One format's decoder. Each function reads the file open on `file` (of
// `size` bytes) from its start, and leaves it at an unspecified position. On
// failure each gives false and a reason of a few words without a line end
// ("a GIF file cut short"); none throws but std::bad_alloc, none prints.
struct PictureDecoder {
  SourceKind kind;
  // Whether the first `n` bytes of a file (kSniffBytes, or all it has) are
  // this format's signature.
  bool (*recognise)(const unsigned char *head, size_t n);
  // The header's facts; no sample decoded, little read.
  bool (*readFacts)(FILE *file, uint64_t size, DecodedFacts *facts, std::string *reason);
  // The first image's samples, within `limits`; the facts as readFacts gives them.
  bool (*decode)(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *picture,
                 std::string *reason);
  // JPEG XL only (may be null): the original JPEG's bytes, rebuilt.
  bool (*rebuildJpeg)(FILE *file, uint64_t size, const DecodeLimits &limits, std::string *jpeg,
                      std::string *reason);
};

// The decoder whose signature these first bytes carry, or null. A format
// this build has no library for is still recognised: its decoder's functions
// are then null, and the caller says "<kind> pictures are not supported by
// this build".
const PictureDecoder *FindDecoder(const unsigned char *head, size_t n);

#endif
