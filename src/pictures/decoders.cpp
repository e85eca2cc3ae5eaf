// The table of decoders (decoded_picture.h): each format's entry is its own
// file's, where this build has the format's library, else one that only
// recognises the format, so that it is refused by name.
#include "pictures/decoded_picture.h"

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
  return "picture";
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
    nullptr,
};

}  // namespace

const PictureDecoder *FindDecoder(const unsigned char *head, size_t n) {
  for (const PictureDecoder *const *d = kDecoders; *d; d++)
    if ((*d)->recognise(head, n)) return *d;
  return nullptr;
}
