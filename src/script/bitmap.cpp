// The LBitmapData methods: readers, comparison and release of the host's
// bitmap records. Failures of their own go to CallBack; argument type errors
// are the script library's.
#include "script/bitmap.h"

#include <cstring>

#include "platform/platform.h"
#include "script/script.h"

namespace {

const uint32_t kBitsPerPixel[] = {32, 32, 32, 24, 24, 8, 1, 0, 8};

// The absolute index of the value `depth` places from the top (1 = top).
// Counted from the bottom, the library's messages name the argument's place,
// and a stack too short reads as a missing argument instead of reaching
// below the function's own slots.
int FromTop(lua_State *L, int depth) {
  int index = lua_gettop(L) + 1 - depth;
  return index > 0 ? index : lua_gettop(L) + 1;
}

// Pops the object on the top; null when it holds no image. A popped object
// may be collected at the next allocation, so callers read the record first.
const BitmapData *PopImage(lua_State *L) {
  const BitmapData *record = *CheckBitmap(L, FromTop(L, 1));
  lua_pop(L, 1);
  return record != NULL && record->pixels != NULL ? record : NULL;
}

// The row bytes that reading pixel x needs: those up to the returned count.
uint64_t RowBytesRead(uint32_t pixelType, uint64_t x) {
  switch (pixelType) {
    case kPixelRGB:     return 3 * x + 3;
    case kPixelGray:
    case kPixelIndexed: return x + 1;
    case kPixelBW:      return x / 8 + 1;
    default:            return 0;  // no pixel bytes are read
  }
}

// Inside the image and inside its row: a stride too short for the width
// would otherwise let the last row's pixels run past the block.
bool HoldsPixel(const BitmapData &record, lua_Integer x, lua_Integer y) {
  if (x < 0 || y < 0) return false;
  if (uint64_t(x) >= record.width || uint64_t(y) >= record.height) return false;
  return RowBytesRead(record.pixelType, uint64_t(x)) <= record.stride;
}

bool EntriesEqual(const PaletteEntry &a, const PaletteEntry &b) {
  return a.bytes[0] == b.bytes[0] && a.bytes[1] == b.bytes[1] && a.bytes[2] == b.bytes[2];
}

// A's count decides how many entries matter, never more than the record holds.
bool PalettesEqual(const BitmapPalette &a, const BitmapPalette &b) {
  uint32_t count = a.count < kPaletteCapacity ? a.count : kPaletteCapacity;
  for (uint32_t i = 0; i < count; i++)
    if (!EntriesEqual(b.entries[i], a.entries[i])) return false;
  return true;
}

int PushNumber(lua_State *L, uint32_t (*field)(const BitmapData &)) {
  const BitmapData *record = *CheckBitmap(L, 1);
  if (record == NULL) return 0;  // an empty object gives no result
  lua_pushnumber(L, field(*record));
  return 1;
}

int PushIsType(lua_State *L, uint32_t pixelType) {
  const BitmapData *record = *CheckBitmap(L, 1);
  if (record == NULL) return 0;
  lua_pushboolean(L, record->pixelType == pixelType);
  return 1;
}

void PushColour(lua_State *L, const unsigned char *colour) {
  lua_createtable(L, 0, 0);                 /* table */
  for (int k = 0; k < 3; k++) {
    lua_pushnumber(L, k + 1);               /* table k */
    lua_pushnumber(L, colour[k]);           /* table k component */
    lua_rawset(L, -3);                      /* table */
  }
}

int BitmapWidth(lua_State *L) {
  return PushNumber(L, [](const BitmapData &r) { return r.width; });
}

int BitmapHeight(lua_State *L) {
  return PushNumber(L, [](const BitmapData &r) { return r.height; });
}

int BitmapPadding(lua_State *L) {
  return PushNumber(L, [](const BitmapData &r) { return Padding(r); });
}

int BitmapStride(lua_State *L) {
  return PushNumber(L, [](const BitmapData &r) { return r.stride; });
}

int BitmapBpp(lua_State *L) {
  return PushNumber(L, [](const BitmapData &r) { return BitsPerPixel(r.pixelType); });
}

int BitmapResolution(lua_State *L) {
  return PushNumber(L, [](const BitmapData &r) { return r.resolution; });
}

int BitmapDelete(lua_State *L) {
  int top = FromTop(L, 1);                  /* the object stays */
  BitmapRef *ref = ToBitmap(L, top);
  luaL_checkudata(L, top, kBitmapTypeName);
  if (*ref != NULL) {
    ReleaseBitmapData(*ref);
    *ref = NULL;
  }
  lua_gc(L, LUA_GCCOLLECT, 1);
  return 0;
}

int BitmapIsEqual(lua_State *L) {
  const BitmapData *b = PopImage(L);        /* ... a */
  const BitmapData *a = b != NULL ? PopImage(L) : NULL;
  if (a == NULL) {
    ReportFunctionError(L, "IsEqual", "No image");
    lua_pushboolean(L, 0);
    return 1;
  }
  bool equal = BitmapsEqual(*a, *b);
  lua_pushboolean(L, equal);
  return 1;
}

int BitmapIsRGB(lua_State *L) { return PushIsType(L, kPixelRGB); }
int BitmapIsGray(lua_State *L) { return PushIsType(L, kPixelGray); }
int BitmapIsIndexed(lua_State *L) { return PushIsType(L, kPixelIndexed); }
int BitmapIsBW(lua_State *L) { return PushIsType(L, kPixelBW); }

int BitmapGetColor(lua_State *L) {
  lua_Integer y = luaL_checkinteger(L, FromTop(L, 1));
  lua_pop(L, 1);                            /* ... object x */
  lua_Integer x = luaL_checkinteger(L, FromTop(L, 1));
  lua_pop(L, 1);                            /* ... object */
  const BitmapData *record = PopImage(L);   /* ... */
  const char *error = record == NULL ? "No image"
                      : !HoldsPixel(*record, x, y) ? "Out of range" : NULL;
  if (error != NULL) {
    ReportFunctionError(L, "GetColor", error);
    return 0;
  }
  unsigned char colour[3];
  for (int k = 0; k < 3; k++) colour[k] = ReadComponent(*record, uint32_t(x), uint32_t(y), k);
  PushColour(L, colour);
  return 1;
}

// The object at `index` when it is one of ours, else null. Scripts reach the
// metamethods through debug.getmetatable and may hand them anything, so they
// must not raise; the size check keeps a zero-byte proxy given our metatable
// by debug.setmetatable from being read as a record.
BitmapRef *TestBitmap(lua_State *L, int index) {
  void *block = lua_touserdata(L, index);
  if (block == NULL || lua_objlen(L, index) != sizeof(BitmapRef)) return NULL;
  if (!lua_getmetatable(L, index)) return NULL;   /* ... mt */
  luaL_getmetatable(L, kBitmapTypeName);          /* ... mt ours */
  bool ours = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return ours ? static_cast<BitmapRef *>(block) : NULL;
}

// What the base library's tostring gives for a value without __tostring.
void PushPlainText(lua_State *L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
      lua_pushvalue(L, index);
      lua_tostring(L, -1);  // a number turns into its text on the copy
      break;
    case LUA_TBOOLEAN:
      lua_pushstring(L, lua_toboolean(L, index) ? "true" : "false");
      break;
    case LUA_TNIL:
    case LUA_TNONE:
      lua_pushliteral(L, "nil");
      break;
    default:
      lua_pushfstring(L, "%s: %p", luaL_typename(L, index), lua_topointer(L, index));
  }
}

// Anything but one of ours is left alone.
int BitmapGc(lua_State *L) {
  BitmapRef *ref = TestBitmap(L, 1);
  if (ref != NULL && *ref != NULL) {
    ReleaseBitmapData(*ref);
    *ref = NULL;
  }
  return 0;
}

// Anything but one of ours reads as it would without this metamethod.
int BitmapToString(lua_State *L) {
  BitmapRef *ref = TestBitmap(L, 1);
  if (ref != NULL)
    lua_pushfstring(L, "%s: %p", kBitmapTypeName, static_cast<void *>(ref));
  else
    PushPlainText(L, 1);
  return 1;
}

}  // namespace

void ReleaseBitmapData(BitmapData *record) {
  if (record->pixels != NULL) platform::GlobalFree(record->pixels);
  platform::GlobalFree(record);
}

BitmapRef *CheckBitmap(lua_State *L, int index) {
  luaL_checktype(L, index, LUA_TUSERDATA);
  return static_cast<BitmapRef *>(luaL_checkudata(L, index, kBitmapTypeName));
}

BitmapRef *ToBitmap(lua_State *L, int index) {
  void *ref = lua_touserdata(L, index);
  if (ref == NULL) luaL_typerror(L, index, kBitmapTypeName);
  return static_cast<BitmapRef *>(ref);
}

uint32_t BitsPerPixel(uint32_t pixelType) {
  const uint32_t known = sizeof kBitsPerPixel / sizeof kBitsPerPixel[0];
  return pixelType < known ? kBitsPerPixel[pixelType] : 0;
}

// Unsigned 32-bit throughout: a stride shorter than the pixels wraps round.
uint32_t Padding(const BitmapData &record) {
  uint32_t pixelBits = BitsPerPixel(record.pixelType) * record.width;
  return record.stride - pixelBits / 8 + 1;
}

unsigned char ReadComponent(const BitmapData &record, uint32_t x, uint32_t y, int k) {
  const unsigned char *row = record.pixels + size_t(y) * record.stride;
  switch (record.pixelType) {
    case kPixelRGB:     return row[3 * size_t(x) + k];
    case kPixelGray:    return row[x];
    case kPixelBW:      return (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    case kPixelIndexed: return record.palette.entries[row[x]].bytes[k];
    default:            return 0;
  }
}

bool BitmapsEqual(const BitmapData &a, const BitmapData &b) {
  if (a.width != b.width || a.height != b.height || a.stride != b.stride) return false;
  if (a.resolution != b.resolution || a.pixelType != b.pixelType) return false;
  if (a.pixelType == kPixelIndexed && !PalettesEqual(a.palette, b.palette)) return false;
  return std::memcmp(a.pixels, b.pixels, size_t(a.stride) * a.height) == 0;
}

const luaL_Reg BitmapMethods[] = {
  {"Width",      BitmapWidth},
  {"Height",     BitmapHeight},
  {"Padding",    BitmapPadding},
  {"Stride",     BitmapStride},
  {"Bpp",        BitmapBpp},
  {"Resolution", BitmapResolution},
  {"Delete",     BitmapDelete},
  {"IsEqual",    BitmapIsEqual},
  {"IsRGB",      BitmapIsRGB},
  {"IsGray",     BitmapIsGray},
  {"IsIndexed",  BitmapIsIndexed},
  {"IsBW",       BitmapIsBW},
  {"GetColor",   BitmapGetColor},
  {NULL, NULL}
};

const luaL_Reg BitmapMetamethods[] = {
  {"__gc",       BitmapGc},
  {"__tostring", BitmapToString},
  {NULL, NULL}
};
