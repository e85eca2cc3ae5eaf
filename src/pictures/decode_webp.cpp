// WebP through libwebp: lossless pictures are their pixels exactly, lossy
// ones the pixels libwebp's own decode gives (dwebp's: RGBA with fancy
// upsampling), marked lossy. RGB where the picture has no alpha, RGBA
// where it has. Of an animation, the first frame as libwebp's animation
// decoder composes it on the canvas (RGBA), the frames counted. The EXIF
// chunk gives the orientation and resolution, as a JPEG's APP1 does; the
// ICCP chunk is carried as the profile.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "pictures/decode_support.h"
#include "pictures/image_header.h"

namespace {

// The whole file: WebP's chunks are read from memory. The file is coded
// data, far smaller than the samples the limits allow.
bool ReadWhole(FILE *file, uint64_t size, uint64_t limit, std::string *data, std::string *reason) {
  if (size > limit || size > uint64_t(0xFFFFFFFF)) {
    *reason = "a WebP file past the size limit";
    return false;
  }
  data->resize(size_t(size));
  if (size == 0 || !ReadExactly(file, &(*data)[0], data->size())) {
    *reason = "a WebP file cut short";
    return false;
  }
  return true;
}

// What the chunks say, and the demuxer that read them (owned; null after
// a failure).
struct WebpFile {
  WebPDemuxer *demux = nullptr;
  bool animated = false;
  ~WebpFile() { WebPDemuxDelete(demux); }
};

void ReadExif(WebPDemuxer *demux, DecodedFacts *facts) {
  WebPChunkIterator chunk;
  if (!WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) return;
  // The chunk holds the TIFF structure alone, or (as some writers make it)
  // after "Exif\0\0", as a JPEG's APP1 does.
  std::string body(reinterpret_cast<const char *>(chunk.chunk.bytes), chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  if (body.compare(0, 6, std::string("Exif\0\0", 6)) != 0) body.insert(0, std::string("Exif\0\0", 6));
  bool hasResolution = false;
  int32_t xdpi = 0, ydpi = 0;
  int orientation = 1;
  if (!ReadExifFacts(reinterpret_cast<const unsigned char *>(body.data()), body.size(),
                     &hasResolution, &xdpi, &ydpi, &orientation))
    return;
  facts->orientation = orientation;
  if (hasResolution && xdpi > 0 && ydpi > 0) facts->xdpi = uint32_t(xdpi), facts->ydpi = uint32_t(ydpi);
}

bool Examine(const std::string &data, WebpFile *w, DecodedFacts *facts, std::string *reason) {
  WebPData bytes = {reinterpret_cast<const uint8_t *>(data.data()), data.size()};
  WebPDemuxState state;
  w->demux = WebPDemuxPartial(&bytes, &state);
  if (!w->demux || state != WEBP_DEMUX_DONE) {
    *reason = state == WEBP_DEMUX_PARSED_HEADER || state == WEBP_DEMUX_PARSING_HEADER
                  ? "a WebP file cut short" : "a WebP file libwebp cannot read";
    return false;
  }
  WebPIterator frame;
  if (!WebPDemuxGetFrame(w->demux, 1, &frame)) {
    *reason = "a WebP file without a picture";
    return false;
  }
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features);
  bool frameAlpha = frame.has_alpha;
  WebPDemuxReleaseIterator(&frame);
  if (status != VP8_STATUS_OK) {
    *reason = status == VP8_STATUS_NOT_ENOUGH_DATA ? "a WebP file cut short" : "a WebP file libwebp cannot read";
    return false;
  }
  uint32_t flags = WebPDemuxGetI(w->demux, WEBP_FF_FORMAT_FLAGS);
  w->animated = (flags & ANIMATION_FLAG) != 0;
  *facts = DecodedFacts();
  facts->kind = SourceKind::kWebp;
  facts->width = WebPDemuxGetI(w->demux, WEBP_FF_CANVAS_WIDTH);
  facts->height = WebPDemuxGetI(w->demux, WEBP_FF_CANVAS_HEIGHT);
  facts->frames = WebPDemuxGetI(w->demux, WEBP_FF_FRAME_COUNT);
  facts->layout = w->animated || frameAlpha ? SampleLayout::kRgba : SampleLayout::kRgb;
  facts->lossy = features.format != 2;  // 2: lossless; 1 lossy (0: mixed, an animation's)
  ReadExif(w->demux, facts);
  return true;
}

bool ReadFactsWebp(FILE *file, uint64_t size, DecodedFacts *facts, std::string *reason) {
  std::string data;
  WebpFile w;
  return ReadWhole(file, size, DecodeLimits().maxBytes, &data, reason) &&
         Examine(data, &w, facts, reason);
}

bool DecodeFirstFrame(const std::string &data, DecodedPicture *p, std::string *reason) {
  WebPData bytes = {reinterpret_cast<const uint8_t *>(data.data()), data.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPAnimDecoder *decoder = WebPAnimDecoderNew(&bytes, &options);
  uint8_t *canvas = nullptr;
  int timestamp = 0;
  bool ok = decoder && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp);
  if (ok) std::memcpy(p->samples.data(), canvas, p->samples.size());
  WebPAnimDecoderDelete(decoder);
  if (!ok) *reason = "a WebP file whose first frame libwebp cannot decode";
  return ok;
}

bool DecodeSamples(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *p,
                   std::string *reason) {
  std::string data;
  WebpFile w;
  if (!ReadWhole(file, size, limits.maxBytes, &data, reason) || !Examine(data, &w, &p->facts, reason))
    return false;
  // libwebp's own buffers besides the file: a lossless picture's ARGB
  // pixels and their transforms; an animation's two canvases.
  uint64_t pixels = uint64_t(p->facts.width) * p->facts.height;
  if (!WithinLimits(p->facts, data.size() + pixels * (w.animated ? 8 : 5), limits, reason)) return false;
  WebPChunkIterator icc;
  if (WebPDemuxGetChunk(w.demux, "ICCP", 1, &icc)) {
    p->icc.assign(reinterpret_cast<const char *>(icc.chunk.bytes), icc.chunk.size);
    WebPDemuxReleaseChunkIterator(&icc);
  }
  if (!AllocateSamples(p, limits, reason)) return false;
  if (w.animated) return DecodeFirstFrame(data, p, reason);
  const uint8_t *in = reinterpret_cast<const uint8_t *>(data.data());
  uint8_t *out = p->samples.data();
  bool ok = p->facts.layout == SampleLayout::kRgba
                ? WebPDecodeRGBAInto(in, data.size(), out, p->samples.size(), int(p->stride)) != nullptr
                : WebPDecodeRGBInto(in, data.size(), out, p->samples.size(), int(p->stride)) != nullptr;
  if (!ok) *reason = "a WebP file cut short or libwebp cannot decode";
  return ok;
}

bool DecodeWebp(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *picture,
                std::string *reason) {
  if (DecodeSamples(file, size, limits, picture, reason)) return true;
  *picture = DecodedPicture();
  return false;
}

bool RecogniseWebp(const unsigned char *head, size_t n) {
  return n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

}  // namespace

extern const PictureDecoder kWebpDecoder = {SourceKind::kWebp, RecogniseWebp, ReadFactsWebp,
                                            DecodeWebp, nullptr};
