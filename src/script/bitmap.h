// The host's bitmap record and the script methods of its LBitmapData objects.
// The host creates the records and registers the type from the two lists;
// this module only reads, compares and releases records.
#ifndef TOXPS_SCRIPT_BITMAP_H
#define TOXPS_SCRIPT_BITMAP_H

#include <cstddef>
#include <cstdint>

#include <lua.hpp>

// The name of the metatable in the registry, and of the type in messages.
const char kBitmapTypeName[] = "LBitmapData";

enum PixelTypeCode : uint32_t {
  kPixelRGB = 3,      // three bytes a pixel
  kPixelGray = 5,     // one byte a pixel
  kPixelBW = 6,       // one bit a pixel, most significant bit first
  kPixelIndexed = 8,  // one byte a pixel selecting a palette entry
};

struct PaletteEntry {
  unsigned char bytes[3];
};

// Room for every value an index byte can take, whatever `count` says.
const uint32_t kPaletteCapacity = 256;

struct BitmapPalette {
  uint32_t count;  // entries in use
  PaletteEntry entries[kPaletteCapacity];
};

// Shared with the host byte for byte: the first six fields are the 32-bit
// words of the 32-bit build, without gaps; `pixels` is a native pointer.
struct BitmapData {
  uint32_t width;
  uint32_t height;
  uint32_t stride;      // bytes from one row to the next
  uint32_t pixelType;   // PixelTypeCode, compared as unsigned
  unsigned char *pixels;  // height rows of stride bytes, from GlobalAllocFixed
  uint32_t resolution;
  BitmapPalette palette;
};

static_assert(sizeof(PaletteEntry) == 3 && alignof(PaletteEntry) == 1, "entries are packed");
static_assert(offsetof(BitmapPalette, entries) == 4, "entries follow the count");
static_assert(offsetof(BitmapData, pixelType) == 12, "four words before the pixels");
static_assert(offsetof(BitmapData, pixels) == 16, "no gap before the pixels");
static_assert(offsetof(BitmapData, resolution) == 16 + sizeof(void *), "no gap after the pixels");
static_assert(offsetof(BitmapData, palette) == 20 + sizeof(void *), "palette after the resolution");

// The payload of an LBitmapData userdata; null once the object is empty.
typedef BitmapData *BitmapRef;

// Frees the pixel block (when there is one) and the record, both with GlobalFree.
void ReleaseBitmapData(BitmapData *record);

// Object checks: the strict one tests "userdata" and then the registered
// metatable; the plain one only that the value is a userdata.
BitmapRef *CheckBitmap(lua_State *L, int index);
BitmapRef *ToBitmap(lua_State *L, int index);

uint32_t BitsPerPixel(uint32_t pixelType);
uint32_t Padding(const BitmapData &record);
// Component k (0..2) of pixel (x, y); x and y must lie inside the image.
unsigned char ReadComponent(const BitmapData &record, uint32_t x, uint32_t y, int k);
bool BitmapsEqual(const BitmapData &a, const BitmapData &b);

extern const luaL_Reg BitmapMethods[];
extern const luaL_Reg BitmapMetamethods[];

#endif
