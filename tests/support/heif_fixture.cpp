/*
 * Turns a list of samples into a HEIC or AVIF file through libheif. The samples are copied into
 * one interleaved plane, encoded into a context, and the context is then written to the path. Bit
 * depth and alpha together choose the plane's layout, which the copying loop has to follow.
 */
#include "heif_fixture.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

// The x265 encoder behind libheif keeps a few blocks to the end of the
// process, which the sanitizer build's leak check would report: the
// fixtures' encoder, not the code under test.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
  return "leak:x265_malloc\n";
}

void WriteHeif(const std::string &path, const HeifSpec &spec) {
  int channels = spec.alpha ? 4 : 3;
  ASSERT_EQ(spec.samples.size(), size_t(spec.width) * spec.height * channels);
  heif_context *ctx = heif_context_alloc();
  heif_encoder *encoder = nullptr;
  ASSERT_EQ(heif_context_get_encoder_for_format(ctx, spec.avif ? heif_compression_AV1 : heif_compression_HEVC,
                                                &encoder).code, heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, 90);
  // Above 8 bits each sample takes two bytes, high byte first; the copying loop writes that same
  // order.
  heif_chroma chroma = spec.bits > 8
                           ? (spec.alpha ? heif_chroma_interleaved_RRGGBBAA_BE : heif_chroma_interleaved_RRGGBB_BE)
                           : (spec.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image *image = nullptr;
  ASSERT_EQ(heif_image_create(spec.width, spec.height, heif_colorspace_RGB, chroma, &image).code, heif_error_Ok);
  ASSERT_EQ(heif_image_add_plane(image, heif_channel_interleaved, spec.width, spec.height, spec.bits).code,
            heif_error_Ok);
  int stride;
  // The stride may exceed the bytes of a row, so each row is addressed from y * stride.
  uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  size_t i = 0;
  for (int y = 0; y < spec.height; y++)
    for (int x = 0; x < spec.width * channels; x++, i++) {
      uint16_t v = spec.samples[i];
      if (spec.bits > 8) {
        // A 10-bit 0x03FF becomes the bytes 03 FF.
        plane[y * stride + 2 * x] = uint8_t(v >> 8);
        plane[y * stride + 2 * x + 1] = uint8_t(v);
      } else {
        plane[y * stride + x] = uint8_t(v);
      }
    }
  heif_encoding_options *options = heif_encoding_options_alloc();
  // The samples stay in stored order; only the orientation is handed to the encoder.
  options->image_orientation = heif_orientation(spec.orientation);
  // EXPECT rather than ASSERT, so that the releases below still run when encoding fails.
  EXPECT_EQ(heif_context_encode_image(ctx, image, encoder, options, nullptr).code, heif_error_Ok);
  EXPECT_EQ(heif_context_write_to_file(ctx, path.c_str()).code, heif_error_Ok);
  heif_encoding_options_free(options);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
}
