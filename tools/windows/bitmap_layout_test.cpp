// The bitmap record as a 32-bit Windows host lays it out: six 32-bit words
// without gaps, then the palette's count and its packed three-byte entries.
#include "script/bitmap.h"

#include <cstddef>

#include <gtest/gtest.h>

namespace {

TEST(BitmapLayout, SixWordsThenThePalette) {
  const struct {
    const char *field;
    size_t offset, expected;
  } fields[] = {
      {"width", offsetof(BitmapData, width), 0},
      {"height", offsetof(BitmapData, height), 4},
      {"stride", offsetof(BitmapData, stride), 8},
      {"pixelType", offsetof(BitmapData, pixelType), 12},
      {"pixels", offsetof(BitmapData, pixels), 16},
      {"resolution", offsetof(BitmapData, resolution), 20},
      {"palette.count", offsetof(BitmapData, palette) + offsetof(BitmapPalette, count), 24},
      {"palette.entries", offsetof(BitmapData, palette) + offsetof(BitmapPalette, entries), 28},
  };
  for (const auto &f : fields) EXPECT_EQ(f.offset, f.expected) << f.field;
  EXPECT_EQ(sizeof(BitmapData::pixels), 4u) << "a 32-bit build";
  EXPECT_EQ(sizeof(BitmapPalette), 4 + 3 * kPaletteCapacity);
}

}  // namespace
