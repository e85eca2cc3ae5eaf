// The decoders of src/pictures/ on files, and independent decoders of the
// same files (ImageMagick, Pillow, dwebp) to compare their samples with.
#ifndef TOXPS_TESTS_DECODED_REFERENCE_H
#define TOXPS_TESTS_DECODED_REFERENCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/decoded_picture.h"

// A file through FindDecoder, its readFacts and its decode. `ok` is the
// decode's outcome; a failed check when the two disagree on a fact, or the
// samples are not `height` rows of `stride` bytes.
struct DecodeOutcome {
  bool ok = false;
  std::string reason;
  DecodedPicture picture;
};
DecodeOutcome DecodeFile(const std::string &path, const DecodeLimits &limits = DecodeLimits());

// A picture's pixels as 16-bit RGBA, each sample scaled from its depth by
// the exact factor (palette entries through their tRNS alpha, gray to all
// three channels).
std::vector<uint16_t> Rgba16(const DecodedPicture &picture);

// A reference's pixels: width, height and 16-bit RGBA, row by row.
struct ReferencePixels {
  uint32_t width = 0, height = 0;
  std::vector<uint16_t> rgba;
};
// ImageMagick's decode of the file's first image (convert FILE[0] -depth 16 -endian MSB rgba:-).
ReferencePixels MagickPixels(const std::string &path);
// Pillow's (/usr/bin/python3: the Debian package) first frame, converted to
// RGBA, each 8-bit sample times 257.
ReferencePixels PillowPixels(const std::string &path);

// Runs a shell command that must succeed (a failed check otherwise).
void MustRun(const std::string &command);

#endif
