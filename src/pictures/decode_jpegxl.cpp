// JPEG XL, bare codestreams and the ISOBMFF container, through libjxl.
//
// A container with a `jbrd` box (JPEG bitstream reconstruction data, which
// cjxl writes when it recompresses a JPEG) rebuilds that JPEG byte for byte
// (RebuildJpegXl): the page is then the JPEG, stored as any JPEG is, its
// facts read from the rebuilt bytes by the JPEG header reader. ReadFacts
// finds the box from the container's box headers alone and tells it by
// `rebuildsJpeg`, with the JPEG's width and height (the codestream's).
//
// Any other file is decoded to samples: 8 bits for up to 8 bits a sample,
// else 16 (libjxl's own scaling to the full range: the exact values of a
// lossless 16-bit file; floating-point samples come as libjxl rounds them),
// gray or RGB, with the alpha channel. The codestream's orientation field is
// the page's orientation: the pixels come unturned (JxlDecoderSetKeepOrientation).
// The colour profile of the decoded pixels is carried as ICC unless it is
// plain sRGB (or sRGB-gamma gray), which a PNG means without one.
//
// Lossy: a codestream that does not keep the original profile (XYB, what
// cjxl's lossy modes write) is lossy; one that keeps it is taken as lossless,
// although a modular encoder may quantise without XYB.
//
// An animation's page is its first frame; the frames are counted from their
// headers.
#include <jxl/decode.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pictures/codec_library.h"
#include "pictures/decode_support.h"

namespace {

// libjxl's functions this decoder calls, opened on the first JPEG XL
// picture (codec_library.h).
#define JXL_FUNCTIONS(X)                                                                            \
  X(JxlDecoderCreate) X(JxlDecoderDestroy) X(JxlDecoderSubscribeEvents) X(JxlDecoderSetKeepOrientation) \
  X(JxlDecoderSetInput) X(JxlDecoderCloseInput) X(JxlDecoderReleaseInput) X(JxlDecoderProcessInput)    \
  X(JxlDecoderGetBasicInfo) X(JxlDecoderGetColorAsEncodedProfile) X(JxlDecoderGetICCProfileSize)        \
  X(JxlDecoderGetColorAsICCProfile) X(JxlDecoderImageOutBufferSize) X(JxlDecoderSetImageOutBuffer)      \
  X(JxlDecoderSetJPEGBuffer) X(JxlDecoderReleaseJPEGBuffer)
TOXPS_CODEC_TABLE(JxlFunctions, JXL_FUNCTIONS)

const JxlFunctions *Libjxl(std::string *reason) {
  static const CodecLibrary<JxlFunctions> library(TOXPS_JPEGXL_SONAME, "JPEG XL");
  return library.Open(reason);
}

const unsigned char kCodestream[2] = {0xFF, 0x0A};
const unsigned char kContainer[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

bool RecogniseJpegXl(const unsigned char *head, size_t n) {
  return (n >= sizeof kCodestream && std::memcmp(head, kCodestream, sizeof kCodestream) == 0) ||
         (n >= sizeof kContainer && std::memcmp(head, kContainer, sizeof kContainer) == 0);
}

// Whether the container has a jbrd box among its top-level boxes.
bool HasReconstructionBox(FILE *file, uint64_t size) {
  unsigned char h[12];
  std::rewind(file);
  if (!ReadExactly(file, h, 12) || std::memcmp(h, kContainer, sizeof kContainer) != 0) return false;
  FileBox box;
  for (uint64_t at = 12; ReadFileBox(file, at, size, &box); at = box.end)
    if (std::memcmp(box.type, "jbrd", 4) == 0) return true;
  return false;
}

// A decoder and the file's bytes it reads, released together.
struct Jxl {
  const JxlFunctions *lib = nullptr;
  JxlDecoder *decoder = nullptr;
  std::vector<unsigned char> input;
  ~Jxl() {
    if (decoder) lib->JxlDecoderDestroy(decoder);
  }
};

std::string Refusal(const char *what) { return std::string("JPEG XL ") + what; }

// Creates the decoder on the whole file (at most `limit` bytes of it).
// Creates the decoder on the file's first `first` bytes (0: all of it, at
// most `limit`); More gives it the rest as it asks.
bool Start(FILE *file, uint64_t size, uint64_t limit, int events, Jxl *j, std::string *reason,
           uint64_t first = 0) {
  if (size > limit) {
    *reason = Refusal("file larger than the size limit");
    return false;
  }
  if (!(j->lib = Libjxl(reason))) return false;
  j->input.resize(size_t(first > 0 && first < size ? first : size));
  std::rewind(file);
  if (!ReadExactly(file, j->input.data(), j->input.size())) {
    *reason = Refusal("file unreadable");
    return false;
  }
  j->decoder = j->lib->JxlDecoderCreate(nullptr);
  if (!j->decoder) throw std::bad_alloc();
  if (j->lib->JxlDecoderSubscribeEvents(j->decoder, events) != JXL_DEC_SUCCESS ||
      j->lib->JxlDecoderSetKeepOrientation(j->decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
      j->lib->JxlDecoderSetInput(j->decoder, j->input.data(), j->input.size()) != JXL_DEC_SUCCESS) {
    *reason = Refusal("decoder refused its settings");
    return false;
  }
  if (j->input.size() == size) j->lib->JxlDecoderCloseInput(j->decoder);
  return true;
}

// After JXL_DEC_NEED_MORE_INPUT: the bytes it has not taken and as many
// again from the file. False at the file's end.
bool More(FILE *file, uint64_t size, Jxl *j) {
  size_t kept = j->lib->JxlDecoderReleaseInput(j->decoder), read = j->input.size();
  if (read >= size) return false;
  size_t more = size_t(std::min<uint64_t>(size - read, std::max<size_t>(read, 1 << 16)));
  j->input.resize(read + more);
  if (!ReadExactly(file, j->input.data() + read, more)) return false;
  if (j->lib->JxlDecoderSetInput(j->decoder, j->input.data() + (read - kept), kept + more) != JXL_DEC_SUCCESS) return false;
  if (j->input.size() == size) j->lib->JxlDecoderCloseInput(j->decoder);
  return true;
}

// What a status other than the awaited event means.
std::string Unexpected(JxlDecoderStatus status) {
  return Refusal(status == JXL_DEC_NEED_MORE_INPUT ? "codestream cut short" : "codestream refused by libjxl");
}

bool FactsOf(const JxlBasicInfo &info, DecodedFacts *f, std::string *reason) {
  f->kind = SourceKind::kJpegXl;
  f->width = info.xsize;
  f->height = info.ysize;
  if (f->width == 0 || f->height == 0) {
    *reason = Refusal("picture of no pixels");
    return false;
  }
  bool alpha = info.alpha_bits > 0;
  if (info.num_color_channels == 1)
    f->layout = alpha ? SampleLayout::kGrayAlpha : SampleLayout::kGray;
  else
    f->layout = alpha ? SampleLayout::kRgba : SampleLayout::kRgb;
  uint32_t bits = info.bits_per_sample > info.alpha_bits ? info.bits_per_sample : info.alpha_bits;
  f->bitDepth = bits <= 8 && info.exponent_bits_per_sample == 0 ? 8 : 16;
  // libjxl rescales any other depth, and rounds floating-point samples.
  f->converted = info.exponent_bits_per_sample != 0 || info.bits_per_sample != uint32_t(f->bitDepth) ||
                 (alpha && info.alpha_bits != uint32_t(f->bitDepth));
  f->orientation = info.orientation >= 1 && info.orientation <= 8 ? int(info.orientation) : 1;
  f->lossy = !info.uses_original_profile;
  return true;
}

// Reads the basic info (and, for an animation, counts its frames).
bool ReadBasics(FILE *file, uint64_t size, uint64_t limit, DecodedFacts *f, JxlBasicInfo *info,
                std::string *reason) {
  // The headers come first: the file is read as far as they go, 64 KB at
  // first, then as much again each time.
  Jxl j;
  if (!Start(file, size, limit, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME, &j, reason, 1 << 16)) return false;
  JxlDecoderStatus s;
  while ((s = j.lib->JxlDecoderProcessInput(j.decoder)) == JXL_DEC_NEED_MORE_INPUT && More(file, size, &j)) {
  }
  if (s != JXL_DEC_BASIC_INFO || j.lib->JxlDecoderGetBasicInfo(j.decoder, info) != JXL_DEC_SUCCESS) {
    *reason = Unexpected(s);
    return false;
  }
  if (!FactsOf(*info, f, reason)) return false;
  if (info->have_animation) {
    uint32_t frames = 0;
    for (;;) {
      s = j.lib->JxlDecoderProcessInput(j.decoder);
      if (s == JXL_DEC_FRAME) frames++;
      else if (s != JXL_DEC_NEED_MORE_INPUT || !More(file, size, &j)) break;
    }
    if (s != JXL_DEC_SUCCESS) {
      *reason = Unexpected(s);
      return false;
    }
    f->frames = frames > 0 ? frames : 1;
  }
  return true;
}

bool ReadFactsJpegXl(FILE *file, uint64_t size, DecodedFacts *facts, std::string *reason) {
  DecodedFacts f;
  JxlBasicInfo info;
  if (!ReadBasics(file, size, DecodeLimits().maxBytes, &f, &info, reason)) return false;
  f.rebuildsJpeg = HasReconstructionBox(file, size);
  *facts = f;
  return true;
}

// Whether a colour encoding is what a PNG without a profile means.
bool IsPlainSrgb(const JxlColorEncoding &c) {
  return (c.color_space == JXL_COLOR_SPACE_RGB || c.color_space == JXL_COLOR_SPACE_GRAY) &&
         c.white_point == JXL_WHITE_POINT_D65 &&
         (c.color_space == JXL_COLOR_SPACE_GRAY || c.primaries == JXL_PRIMARIES_SRGB) &&
         c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

void TakeProfile(const Jxl &j, const DecodeLimits &limits, std::string *icc) {
  JxlColorEncoding encoding;
  if (j.lib->JxlDecoderGetColorAsEncodedProfile(j.decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
          JXL_DEC_SUCCESS &&
      IsPlainSrgb(encoding))
    return;
  size_t n = 0;
  if (j.lib->JxlDecoderGetICCProfileSize(j.decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &n) != JXL_DEC_SUCCESS || n == 0 ||
      n > limits.maxBytes)
    return;
  icc->resize(n);
  if (j.lib->JxlDecoderGetColorAsICCProfile(j.decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                     reinterpret_cast<uint8_t *>(&(*icc)[0]), n) != JXL_DEC_SUCCESS)
    icc->clear();
}

// libjxl decodes into planes of 32-bit floats, one a channel, besides the
// samples it gives.
uint64_t DecoderBytes(const DecodedFacts &f) {
  return uint64_t(f.width) * f.height * 4 * uint64_t(ChannelCount(f.layout));
}

bool DecodeJpegXl(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *picture,
                  std::string *reason) {
  DecodedPicture p;
  JxlBasicInfo info;
  if (!ReadBasics(file, size, limits.maxBytes, &p.facts, &info, reason)) return false;
  p.facts.rebuildsJpeg = HasReconstructionBox(file, size);
  if (!WithinLimits(p.facts, DecoderBytes(p.facts), limits, reason)) return false;
  if (!AllocateSamples(&p, limits, reason)) return false;
  Jxl j;
  if (!Start(file, size, limits.maxBytes, JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE, &j, reason)) return false;
  const DecodedFacts &f = p.facts;
  JxlPixelFormat format = {uint32_t(ChannelCount(f.layout)), f.bitDepth == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                           JXL_BIG_ENDIAN, 0};
  for (;;) {
    JxlDecoderStatus s = j.lib->JxlDecoderProcessInput(j.decoder);
    if (s == JXL_DEC_COLOR_ENCODING) {
      TakeProfile(j, limits, &p.icc);
    } else if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      size_t need = 0;
      if (j.lib->JxlDecoderImageOutBufferSize(j.decoder, &format, &need) != JXL_DEC_SUCCESS ||
          need != p.samples.size() ||
          j.lib->JxlDecoderSetImageOutBuffer(j.decoder, &format, p.samples.data(), p.samples.size()) !=
              JXL_DEC_SUCCESS) {
        *reason = Refusal("picture of another size than its header's");
        return false;
      }
    } else if (s == JXL_DEC_FULL_IMAGE) {
      break;  // the first frame
    } else {
      *reason = Unexpected(s);
      return false;
    }
  }
  *picture = std::move(p);
  return true;
}

bool RebuildJpegXl(FILE *file, uint64_t size, const DecodeLimits &limits, std::string *jpeg,
                   std::string *reason) {
  DecodedFacts f;
  JxlBasicInfo info;
  if (!ReadBasics(file, size, limits.maxBytes, &f, &info, reason)) return false;
  // libjxl holds the JPEG's coefficients (32 bits each) while it writes
  // the JPEG.
  if (!WithinLimits(f, DecoderBytes(f), limits, reason)) return false;
  Jxl j;
  if (!Start(file, size, limits.maxBytes, JXL_DEC_JPEG_RECONSTRUCTION | JXL_DEC_FULL_IMAGE, &j, reason))
    return false;
  std::string out;
  size_t written = 0;  // of `out`, those the decoder has filled
  bool started = false;
  for (;;) {
    JxlDecoderStatus s = j.lib->JxlDecoderProcessInput(j.decoder);
    if (s == JXL_DEC_JPEG_RECONSTRUCTION || s == JXL_DEC_JPEG_NEED_MORE_OUTPUT) {
      if (s == JXL_DEC_JPEG_NEED_MORE_OUTPUT) written = out.size() - j.lib->JxlDecoderReleaseJPEGBuffer(j.decoder);
      started = true;
      size_t grow = out.size() < (1u << 16) ? (1u << 16) : out.size();
      if (out.size() + grow > limits.maxBytes) {
        *reason = Refusal("file whose JPEG passes the size limit");
        return false;
      }
      out.resize(out.size() + grow);
      if (j.lib->JxlDecoderSetJPEGBuffer(j.decoder, reinterpret_cast<uint8_t *>(&out[written]), out.size() - written) !=
          JXL_DEC_SUCCESS) {
        *reason = Refusal("JPEG reconstruction refused by libjxl");
        return false;
      }
    } else if (s == JXL_DEC_FULL_IMAGE) {
      if (!started) {
        *reason = Refusal("file without the data to rebuild its JPEG");
        return false;
      }
      out.resize(out.size() - j.lib->JxlDecoderReleaseJPEGBuffer(j.decoder));
      break;
    } else if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      *reason = Refusal("file without the data to rebuild its JPEG");
      return false;
    } else {
      *reason = Unexpected(s);
      return false;
    }
  }
  *jpeg = std::move(out);
  return true;
}

}  // namespace

extern const PictureDecoder kJpegXlDecoder = {SourceKind::kJpegXl, RecogniseJpegXl, ReadFactsJpegXl,
                                              DecodeJpegXl, RebuildJpegXl};
