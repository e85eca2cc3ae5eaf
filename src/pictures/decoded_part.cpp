// The stored form of a decoded picture; see decoded_part.h.
#include "pictures/decoded_part.h"

#include <cstring>

#include "pictures/decode_support.h"
#include "pictures/jfif_segment.h"
#include "pictures/png_encode.h"
#include "pictures/tiff_decode.h"
#include "pictures/tiff_encode.h"

namespace {

// Turns a picture's planned facts into a stored header, and later the file itself into the bytes
// that header promised. StoredHeader picks the form from the facts alone: TIFF for CMYK, PNG for
// the other layouts. When the part is written, MakeDecodedPart either rebuilds the original JPEG
// or decodes the samples, checks their facts against the plan's and passes them to the encoder of
// that same form. Failures travel up as false with the reason filled in.
bool Refuse(std::string *reason, const std::string &text) {
  *reason = text;
  return false;
}

// Alpha is lost in this mapping; StoredHeader records it in the header's separate alpha flag.
ColourModel ColourOf(SampleLayout layout) {
  switch (layout) {
    case SampleLayout::kGray: case SampleLayout::kGrayAlpha: return ColourModel::kGray;
    case SampleLayout::kRgb: case SampleLayout::kRgba: return ColourModel::kRgb;
    case SampleLayout::kPalette: return ColourModel::kPalette;
    case SampleLayout::kCmyk: return ColourModel::kCmyk;
  }
  return ColourModel::kRgb;
}

// Depths below 8 fit only one-channel layouts: 4-bit gray is held, 4-bit RGB is not. Palette stops
// at 8 because a PNG index is at most 8 bits.
bool DepthHeld(SampleLayout layout, int depth) {
  bool small = depth == 1 || depth == 2 || depth == 4;
  switch (layout) {
    case SampleLayout::kGray: return small || depth == 8 || depth == 16;
    case SampleLayout::kPalette: return small || depth == 8;
    default: return depth == 8 || depth == 16;
  }
}

// The facts a decode must repeat for its samples to be the page the plan laid out.
bool SameFacts(const DecodedFacts &a, const DecodedFacts &b) {
  // The lossy, converted, frames and rebuildsJpeg facts are left out, so a difference in those
  // alone does not refuse the file.
  return a.kind == b.kind && a.width == b.width && a.height == b.height && a.layout == b.layout &&
         a.bitDepth == b.bitDepth && a.xdpi == b.xdpi && a.ydpi == b.ydpi &&
         a.xPerMetre == b.xPerMetre && a.yPerMetre == b.yPerMetre && a.orientation == b.orientation;
}

std::string Changed(SourceKind kind) {
  return std::string("changed since it was read: no longer the ") + SourceKindName(kind) +
         " picture planned";
}

bool Decode(FILE *file, uint64_t size, const Decoding &d, DecodedPicture *picture,
            std::string *reason) {
  const DecodeLimits limits;
  if (d.facts.kind == SourceKind::kTiff) {
#ifdef TOXPS_HAVE_TIFF_DECODE
    if (!DecodeTiffPage(file, size, d.tiffIfd, limits, picture, reason)) return false;
    // The page reader's resolution and orientation, which libtiff's view lacks.
    picture->facts.xdpi = d.facts.xdpi;
    picture->facts.ydpi = d.facts.ydpi;
    picture->facts.orientation = d.facts.orientation;
    // With these three copied from the plan, SameFacts can still fail a TIFF on its size, layout
    // or depth, but not on them.
    return true;
#else
    return Refuse(reason, "TIFF pictures of this kind are not supported by this build");
#endif
  }
  unsigned char head[kSniffBytes];
  size_t n = std::fread(head, 1, sizeof head, file);
  // A short read is no error, since a file may hold fewer than kSniffBytes; only ferror counts.
  // The rewind is needed because decoders read from the file's start.
  if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0)
    return Refuse(reason, "can't read the file");
  const PictureDecoder *decoder = FindDecoder(head, n);
  // The decode pointer is null for a format that is recognised by signature only.
  if (!decoder || decoder->kind != d.facts.kind || !decoder->decode) return Refuse(reason, Changed(d.facts.kind));
  return decoder->decode(file, size, limits, picture, reason);
}

}  // namespace

bool StoredHeader(const DecodedFacts &f, ImageHeader *header, std::string *reason) {
  std::string kind = SourceKindName(f.kind);
  // The upper bound is the largest int32_t, so the casts to the header's signed width and height
  // below can't turn negative.
  if (f.width == 0 || f.height == 0 || f.width > 0x7FFFFFFF || f.height > 0x7FFFFFFF)
    return Refuse(reason, kind + " picture of " + std::to_string(f.width) + " x " +
                              std::to_string(f.height) + " pixels, which no PNG holds");
  // MuPDF draws TIFF samples of 16 bits wrongly but for one a pixel, and
  // PNG has no CMYK: no lossless form both readers draw holds these.
  if (f.layout == SampleLayout::kCmyk && f.bitDepth != 8)
    return Refuse(reason, kind + " picture of " + std::to_string(f.bitDepth) +
                              "-bit CMYK samples, which no form both XPS readers draw holds "
                              "(PNG has no CMYK, and MuPDF draws 16-bit CMYK TIFF wrongly)");
  if (!DepthHeld(f.layout, f.bitDepth))
    return Refuse(reason, kind + " picture of " + std::to_string(f.bitDepth) +
                              "-bit samples, which no PNG of its colours holds");
  ImageHeader h;
  // MakeDecodedPart chooses its encoder by the same CMYK test; change one and the other must
  // follow, or the header will describe a part of another format.
  h.format = f.layout == SampleLayout::kCmyk ? ImageFormat::kTiff : ImageFormat::kPng;
  h.width = int32_t(f.width);
  h.height = int32_t(f.height);
  h.colour = ColourOf(f.layout);
  h.bitDepth = f.bitDepth;
  h.alpha = f.layout == SampleLayout::kGrayAlpha || f.layout == SampleLayout::kRgba;
  // The resolution the readers will read from the part as written.
  if (h.format == ImageFormat::kPng) {
    uint32_t x, y;
    PngPixelsPerMetre(f, &x, &y);
    // Both axes take X's value, as MuPDF reads pHYs: 11811 per metre gives (11811 * 254 + 5000) /
    // 10000 = 300 for each. Zero means no resolution, hence 96.
    h.xdpi = h.ydpi = x > 0 ? PhysDpi(x) : 96;
  } else {
    uint32_t x, y;
    TiffDotsPerInch(f, &x, &y);
    h.xdpi = int32_t(x);
    h.ydpi = int32_t(y);
  }
  // Anything outside 1 to 8 is taken as upright.
  h.orientation = f.orientation >= 1 && f.orientation <= 8 ? f.orientation : 1;
  *header = h;
  return true;
}

namespace {

// The JPEG a JPEG XL file was made from, rebuilt byte for byte: the part is
// that JPEG, as the plan read it.
bool RebuildJpeg(FILE *file, uint64_t size, const Decoding &d, std::string *out, std::string *reason) {
  unsigned char head[kSniffBytes];
  size_t n = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0) return Refuse(reason, "can't read the file");
  const PictureDecoder *decoder = FindDecoder(head, n);
  if (!decoder || decoder->kind != d.facts.kind || !decoder->rebuildJpeg) return Refuse(reason, Changed(d.facts.kind));
  std::string jpeg;
  if (!decoder->rebuildJpeg(file, size, DecodeLimits(), &jpeg, reason)) return false;
  if (!StartsAs(ImageFormat::kJpeg, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size()))
    return Refuse(reason, Changed(d.facts.kind));
  std::unique_ptr<PicturePart> restated;
  // A null result, or a plan that restates nothing, means the rebuilt bytes go out as they are.
  if (d.statesJfif) restated = WithJfifSegment(d.jpeg, jpeg.size());
  if (!restated) {
    out->append(jpeg);
    return true;
  }
  for (const Extent &x : restated->extents) {
    const std::string &from = x.kind == Extent::kMade ? restated->made : jpeg;
    // Testing the offset first keeps the subtraction from wrapping, and adding offset and length,
    // which could overflow, is avoided.
    if (x.offset > from.size() || x.length > from.size() - x.offset) return Refuse(reason, Changed(d.facts.kind));
    out->append(from, size_t(x.offset), size_t(x.length));
  }
  return true;
}

}  // namespace

bool MakeDecodedPart(FILE *file, uint64_t size, const Decoding &d, std::string *out,
                     std::string *reason) {
  // This path leaves before SameFacts, as it yields no samples whose facts could be compared.
  if (d.facts.rebuildsJpeg) return RebuildJpeg(file, size, d, out, reason);
  DecodedPicture picture;
  if (!Decode(file, size, d, &picture, reason)) return false;
  if (!SameFacts(picture.facts, d.facts)) return Refuse(reason, Changed(d.facts.kind));
  if (d.facts.layout == SampleLayout::kCmyk) return EncodeCmykTiff(picture, out, reason);
  return EncodePng(picture, out, reason);
}
