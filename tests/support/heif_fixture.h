// HEIC and AVIF files made by libheif's own encoder, the one maker here
// that writes HEIF's turns (irot, imir): heif-enc writes none.
#ifndef TOXPS_TESTS_HEIF_FIXTURE_H
#define TOXPS_TESTS_HEIF_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

struct HeifSpec {
  bool avif = false;    // AV1 (libaom) rather than HEVC (x265)
  int bits = 8;         // 8, or 10 and 12 (libaom here takes no 10-bit alpha)
  bool alpha = false;
  int orientation = 1;  // 1..8 as Exif numbers them, stored as irot/imir
  int width = 0, height = 0;
  std::vector<uint16_t> samples;  // RGB or RGBA, row by row, each of `bits` bits
};

// Writes the file at quality 90; a failed check when libheif refuses.
void WriteHeif(const std::string &path, const HeifSpec &spec);

#endif
