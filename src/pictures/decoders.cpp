// The table of decoders (decoded_picture.h): each format's entry is its own
// file's, where this build has the format's library, else one that only
// recognises the format, so that it is refused by name.
#include "pictures/decoded_picture.h"

#include "pictures/image_header.h"

#include <cstring>

// Tells which decoder a file belongs to from its first bytes, and gives the decoders their shared
// arithmetic and file helpers. Build flags decide whether a format contributes its full decoder
// or, for some formats, an entry with a recogniser and null functions; FindDecoder walks that
// table and returns the first match. A decoder fills in the facts first, since AllocateSamples
// derives the limit check, stride and buffer size from them, and GetSample and PutSample then
// address the packed rows.
const char *SourceKindName(SourceKind kind) {
  switch (kind) {
    case SourceKind::kJpeg: return "JPEG";
    case SourceKind::kPng: return "PNG";
    case SourceKind::kTiff: return "TIFF";
    case SourceKind::kGif: return "GIF";
    case SourceKind::kBmp: return "BMP";
    case SourceKind::kWebp: return "WebP";
    case SourceKind::kPnm: return "PNM";
    case SourceKind::kHeic: return "HEIC";
    case SourceKind::kAvif: return "AVIF";
    case SourceKind::kJpeg2000: return "JPEG 2000";
    case SourceKind::kJpegXl: return "JPEG XL";
  }
  // Reached only by a value outside the enum; leaving out a default lets compilers warn when a new
  // kind has no name.
  return "picture";
}

// A pair counts only when both its axes are nonzero, so a lone xdpi falls through to the per-metre
// pair. PhysDpi never gives 0: 2835 per metre becomes 72, and 1 per metre becomes 96.
Dpi PictureDpi(const DecodedFacts &f) {
  Dpi d;
  if (f.xdpi && f.ydpi) {
    d.x = f.xdpi, d.y = f.ydpi;
  } else if (f.xPerMetre && f.yPerMetre) {
    d.x = uint32_t(PhysDpi(f.xPerMetre));  // PNG's pHYs rule, as MuPDF reads it
    d.y = uint32_t(PhysDpi(f.yPerMetre));
  }
  return d;
}

// Each format's file defines its decoder when the build has it
// (TOXPS_HAVE_<FORMAT>, set by CMake beside the file).
#ifdef TOXPS_HAVE_GIF
extern const PictureDecoder kGifDecoder;
#endif
#ifdef TOXPS_HAVE_BMP
extern const PictureDecoder kBmpDecoder;
#endif
#ifdef TOXPS_HAVE_WEBP
extern const PictureDecoder kWebpDecoder;
#endif
#ifdef TOXPS_HAVE_PNM
extern const PictureDecoder kPnmDecoder;
#endif
#ifdef TOXPS_HAVE_HEIF
extern const PictureDecoder kHeicDecoder;
extern const PictureDecoder kAvifDecoder;
#endif
#ifdef TOXPS_HAVE_JPEG2000
extern const PictureDecoder kJpeg2000Decoder;
#endif
#ifdef TOXPS_HAVE_JPEGXL
extern const PictureDecoder kJpegXlDecoder;
#endif

namespace {

// A format whose library this build lacks is still told by its signature,
// so that it is refused by name. The decoders' own recognisers are the
// exact ones; these need only tell the format from the others.
[[maybe_unused]] bool Starts(const unsigned char *head, size_t n, const char *bytes, size_t length, size_t at = 0) {
  // The length is passed in because some signatures contain zero bytes, where strlen would stop.
  // Testing n first keeps memcmp inside the bytes read.
  return n >= at + length && std::memcmp(head + at, bytes, length) == 0;
}
// Bytes 0 to 3 are the box's size and are not looked at; the type stands at 4 and the major brand
// at 8. Compatible brands further on are ignored.
[[maybe_unused]] bool Brand(const unsigned char *head, size_t n, const char *brand) {
  return Starts(head, n, "ftyp", 4, 4) && Starts(head, n, brand, 4, 8);
}
#ifndef TOXPS_HAVE_GIF
bool LooksGif(const unsigned char *h, size_t n) { return Starts(h, n, "GIF87a", 6) || Starts(h, n, "GIF89a", 6); }
const PictureDecoder kGifSignature = {SourceKind::kGif, LooksGif, nullptr, nullptr, nullptr};
#endif
#ifndef TOXPS_HAVE_WEBP
// Bytes 4 to 7 hold the RIFF size, which differs from file to file and is skipped.
bool LooksWebp(const unsigned char *h, size_t n) { return Starts(h, n, "RIFF", 4) && Starts(h, n, "WEBP", 4, 8); }
const PictureDecoder kWebpSignature = {SourceKind::kWebp, LooksWebp, nullptr, nullptr, nullptr};
#endif
#ifndef TOXPS_HAVE_HEIF
bool LooksAvif(const unsigned char *h, size_t n) { return Brand(h, n, "avif") || Brand(h, n, "avis"); }
bool LooksHeic(const unsigned char *h, size_t n) {
  return Brand(h, n, "heic") || Brand(h, n, "heix") || Brand(h, n, "mif1") || Brand(h, n, "msf1");
}
const PictureDecoder kAvifSignature = {SourceKind::kAvif, LooksAvif, nullptr, nullptr, nullptr};
const PictureDecoder kHeicSignature = {SourceKind::kHeic, LooksHeic, nullptr, nullptr, nullptr};
#endif
#ifndef TOXPS_HAVE_JPEG2000
bool LooksJpeg2000(const unsigned char *h, size_t n) {
  // Either the boxed file's opening box or a bare codestream is accepted.
  return Starts(h, n, "\0\0\0\x0CjP  \r\n\x87\n", 12) || Starts(h, n, "\xFF\x4F\xFF\x51", 4);
}
const PictureDecoder kJpeg2000Signature = {SourceKind::kJpeg2000, LooksJpeg2000, nullptr, nullptr, nullptr};
#endif
#ifndef TOXPS_HAVE_JPEGXL
bool LooksJpegXl(const unsigned char *h, size_t n) {
  return Starts(h, n, "\xFF\x0A", 2) || Starts(h, n, "\0\0\0\x0CJXL \r\n\x87\n", 12);
}
const PictureDecoder kJpegXlSignature = {SourceKind::kJpegXl, LooksJpegXl, nullptr, nullptr, nullptr};
#endif

// The closing null ends FindDecoder's walk, so new entries go before it. Order matters only if two
// recognisers accept the same bytes, as the first one wins.
const PictureDecoder *const kDecoders[] = {
#ifdef TOXPS_HAVE_GIF
    &kGifDecoder,
#endif
#ifdef TOXPS_HAVE_BMP
    &kBmpDecoder,
#endif
#ifdef TOXPS_HAVE_WEBP
    &kWebpDecoder,
#endif
#ifdef TOXPS_HAVE_PNM
    &kPnmDecoder,
#endif
#ifdef TOXPS_HAVE_HEIF
    &kHeicDecoder,
    &kAvifDecoder,
#endif
#ifdef TOXPS_HAVE_JPEG2000
    &kJpeg2000Decoder,
#endif
#ifdef TOXPS_HAVE_JPEGXL
    &kJpegXlDecoder,
#endif
#ifndef TOXPS_HAVE_GIF
    &kGifSignature,
#endif
#ifndef TOXPS_HAVE_WEBP
    &kWebpSignature,
#endif
#ifndef TOXPS_HAVE_HEIF
    &kAvifSignature,
    &kHeicSignature,
#endif
#ifndef TOXPS_HAVE_JPEG2000
    &kJpeg2000Signature,
#endif
#ifndef TOXPS_HAVE_JPEGXL
    &kJpegXlSignature,
#endif
    nullptr,
};

}  // namespace

// The result points into the static table: the caller neither frees it nor needs to copy it.
const PictureDecoder *FindDecoder(const unsigned char *head, size_t n) {
  for (const PictureDecoder *const *d = kDecoders; *d; d++)
    if ((*d)->recognise(head, n)) return *d;
  return nullptr;
}

// The helpers of decode_support.h.

#include "pictures/decode_support.h"
#include "platform/platform.h"

// Samples a pixel, not bytes; a palette picture counts one, its index.
int ChannelCount(SampleLayout layout) {
  switch (layout) {
    case SampleLayout::kGray: return 1;
    case SampleLayout::kGrayAlpha: return 2;
    case SampleLayout::kRgb: return 3;
    case SampleLayout::kRgba: return 4;
    case SampleLayout::kPalette: return 1;
    case SampleLayout::kCmyk: return 4;
  }
  return 4;
}

// Rounds up to whole bytes, as PNG rows do: 10 gray pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
// The 64-bit width keeps the product from overflowing for any 32-bit width.
uint64_t RowBytes(uint64_t width, SampleLayout layout, int bitDepth) {
  return (width * uint64_t(ChannelCount(layout)) * uint64_t(bitDepth) + 7) / 8;
}

bool WithinLimits(const DecodedFacts &facts, uint64_t extra, const DecodeLimits &limits,
                  std::string *reason) {
  // Both factors are 32 bits, so this product is exact. A picture large enough to wrap the byte
  // count below has far more pixels than the default maxPixels, and is refused by that test.
  uint64_t pixels = uint64_t(facts.width) * facts.height;
  uint64_t bytes = RowBytes(facts.width, facts.layout, facts.bitDepth) * facts.height;
  if (facts.width == 0 || facts.height == 0) {
    *reason = std::string(SourceKindName(facts.kind)) + " picture of no pixels";
    return false;
  }
  // The bytes test must precede the subtraction, which would otherwise wrap. By default 16384 x
  // 16384 RGBA of 16 bits just meets the pixel limit, but its 2^31 bytes exceed maxBytes.
  if (pixels > limits.maxPixels || bytes > limits.maxBytes || extra > limits.maxBytes - bytes) {
    *reason = std::string(SourceKindName(facts.kind)) + " picture of " +
              std::to_string(facts.width) + " x " + std::to_string(facts.height) +
              " pixels, past the size limit";
    return false;
  }
  return true;
}

// The facts must be set before the call. On success every sample is zero, so PutSample can fill
// rows in any order.
bool AllocateSamples(DecodedPicture *picture, const DecodeLimits &limits, std::string *reason) {
  const DecodedFacts &f = picture->facts;
  if (!WithinLimits(f, 0, limits, reason)) return false;
  picture->stride = size_t(RowBytes(f.width, f.layout, f.bitDepth));
  picture->samples.assign(picture->stride * f.height, 0);
  return true;
}

std::string LibraryMessage(const char *message) {
  std::string out(message ? message : "");
  for (char &c : out)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  const size_t kMost = 120;
  if (out.size() > kMost) {
    // Steps back so that no UTF-8 character is split. If a two-byte character lies at 119 and 120,
    // out[120] is a continuation byte, so the cut moves to 119 and the whole character goes.
    size_t cut = kMost;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) cut--;
    out.resize(cut);
  }
  // Trimming comes after the cut, which may itself leave a space at the end. A null or blank
  // message gives an empty string.
  size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  out.erase(0, first);
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

// The index counts samples, not pixels: channel c of RGB pixel x is 3 * x + c. For 2 bits and i =
// 5, bit is 10, so byte 1 is shifted right by 4 and masked with 3.
uint32_t GetSample(const unsigned char *row, size_t i, int bits) {
  if (bits == 16) return uint32_t(row[2 * i]) << 8 | row[2 * i + 1];
  if (bits == 8) return row[i];
  size_t bit = i * size_t(bits);
  return (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1u << bits) - 1);
}

void PutSample(unsigned char *row, size_t i, uint32_t value, int bits) {
  if (bits == 16) {
    row[2 * i] = (unsigned char)(value >> 8);
    row[2 * i + 1] = (unsigned char)value;
  } else if (bits == 8) {
    row[i] = (unsigned char)value;
  } else {
    size_t bit = i * size_t(bits);
    int shift = 8 - bits - int(bit % 8);
    // Only this sample's bits change, and a value too wide is clipped to them: putting 7 at i = 1
    // with 4 bits turns 0xA0 into 0xA7.
    unsigned mask = ((1u << bits) - 1) << shift;
    row[bit / 8] = (unsigned char)((row[bit / 8] & ~mask) | ((value << shift) & mask));
  }
}

// Compares every field of DecodedFacts, unlike SameFacts in decoded_part.cpp; a field added to the
// struct has to be added here by hand.
bool FactsAgree(const DecodedFacts &a, const DecodedFacts &b) {
  return a.kind == b.kind && a.width == b.width && a.height == b.height && a.layout == b.layout &&
         a.bitDepth == b.bitDepth && a.xdpi == b.xdpi && a.ydpi == b.ydpi &&
         a.xPerMetre == b.xPerMetre && a.yPerMetre == b.yPerMetre &&
         a.orientation == b.orientation && a.lossy == b.lossy && a.converted == b.converted &&
         a.frames == b.frames && a.rebuildsJpeg == b.rebuildsJpeg;
}

bool ReadExactly(FILE *file, void *out, size_t n) {
  return std::fread(out, 1, n, file) == n;
}

// Lengths count the header too: a box at 100 of length 24 has its body at 108 and its end at 124.
// On failure *box is left untouched.
bool ReadFileBox(FILE *file, uint64_t at, uint64_t size, FileBox *box) {
  unsigned char h[16];
  if (at + 8 > size || !platform::SeekFile(file, at) || !ReadExactly(file, h, 8)) return false;
  auto be32 = [](const unsigned char *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  uint64_t length = be32(h), header = 8;
  // Length 1 means that a 64-bit length follows the type; 0 means that the box runs to the end of
  // the file.
  if (length == 1) {
    if (!ReadExactly(file, h + 8, 8)) return false;
    length = uint64_t(be32(h + 8)) << 32 | be32(h + 12);
    header = 16;
  } else if (length == 0) {
    length = size - at;
  }
  // A length below the header's would put the end before the body, and a caller stepping from box
  // to box might not move on. The subtraction can't wrap, as at + 8 <= size was checked above.
  if (length < header || length > size - at) return false;
  std::memcpy(box->type, h + 4, 4);
  box->body = at + header;
  box->end = at + length;
  return true;
}
