// LBitmapData methods on records built here, through a real Lua state with
// the host's registration of the type.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/bitmap_type.h"
#include "lua_show.h"
#include "lua_state.h"
#include "platform/platform.h"
#include "script/bitmap.h"

namespace {

// A record as the host makes one: both blocks from the shared heap, the
// record exactly as large as its type, so that reading past the palette is
// reading past the block. Null `pixels` leaves the pixel block null.
BitmapData *NewRecord(uint32_t type, uint32_t width, uint32_t height, uint32_t stride,
                      const unsigned char *pixels) {
  // The block arrives as raw memory, so the whole record is assigned at once: pixels null,
  // resolution 96, and a palette whose count and entries are zero until FillPalette runs.
  BitmapData *r = static_cast<BitmapData *>(platform::GlobalAllocFixed(sizeof(BitmapData)));
  *r = BitmapData{width, height, stride, type, NULL, 96, {}};
  // The caller's array must hold at least stride * height bytes, since exactly that many are
  // copied. The first factor is widened to size_t so that the product is not formed in 32 bits.
  if (pixels != NULL) {
    r->pixels = static_cast<unsigned char *>(platform::GlobalAllocFixed(size_t(stride) * height));
    std::memcpy(r->pixels, pixels, size_t(stride) * height);
  }
  return r;
}

// The index is not checked here, so the caller keeps i below kPaletteCapacity.
void SetEntry(BitmapData *r, int i, unsigned char b0, unsigned char b1, unsigned char b2) {
  r->palette.entries[i] = PaletteEntry{{b0, b1, b2}};
}

// Entry i is {i, 255 - i, i ^ 0x55}, so that every index reads differently.
void FillPalette(BitmapData *r, uint32_t count) {
  // The count is only stored. The loop below fills the whole table whatever the count is, so
  // entries at and beyond it hold known colours too; entry 200, for example, is {200, 55, 157}.
  r->palette.count = count;
  for (int i = 0; i < int(kPaletteCapacity); i++) SetEntry(r, i, i, 255 - i, i ^ 0x55);
}

// Each test gets its own Lua state with the type already registered, so globals, records and
// recorded calls do not carry over from one test to the next.
class Bitmap : public testing::Test {
 protected:
  Bitmap() { RegisterBitmapType(L); }

  // Makes `record` the content of the global `name`; gives the object's block.
  BitmapRef *Set(const char *name, BitmapData *record) {
    // The new object is on top of the Lua stack, and lua_setfield pops it into the global. From
    // then on the object owns the record and a test must not free it. An object that the global
    // held before is left to the collector.
    BitmapRef *ref = NewBitmapObject(L);
    *ref = record;
    lua_setfield(L, LUA_GLOBALSINDEX, name);
    // The pointer is good only while the Lua object lives, so a test that keeps it must also keep
    // the global.
    return ref;
  }

  // Results come back joined with ", ". A call that returns nothing gives an empty string, which
  // is different from "nil", and a raised error gives text starting with "error: ".
  std::string Show(const std::string &expression) { return ShowResults(L, expression); }

  // Copies the list first and then empties it in Lua, so each check sees just the reports made
  // since the one before.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls = L.Calls();
    L.Run("calls = {}");
    return calls;
  }

  LuaState L;
};

const std::vector<std::string> kNone;

// The expected paddings follow stride - bpp * width / 8 + 1 in unsigned 32-bit arithmetic. Type 3
// with width 3 and stride 12 gives 12 - 9 + 1 = 4; type 6 with width 10 and stride 4 gives 4 - 1 +
// 1 = 4, as the division drops the started byte.
TEST_F(Bitmap, SizeDepthPaddingAndTypeForEveryPixelType) {
  const struct {
    uint32_t type, width, stride;
    const char *bppAndPadding;
    const char *rgbGrayIndexedBw;
  } cases[] = {
      {0, 5, 20, "32, 1", "false, false, false, false"},
      {0, 0x08000001, 4, "32, 1", "false, false, false, false"},  // 32 x width wraps to 32
      {1, 2, 8, "32, 1", "false, false, false, false"},
      {2, 1, 4, "32, 1", "false, false, false, false"},
      {3, 3, 12, "24, 4", "true, false, false, false"},
      {3, 10, 4, "24, 4294967271", "true, false, false, false"},  // 4 - 30 + 1 mod 2^32
      {4, 2, 8, "24, 3", "false, false, false, false"},
      {5, 3, 4, "8, 2", "false, true, false, false"},
      {6, 10, 4, "1, 4", "false, false, false, true"},
      {7, 5, 8, "0, 9", "false, false, false, false"},
      {8, 4, 4, "8, 1", "false, false, true, false"},
      {9, 5, 8, "0, 9", "false, false, false, false"},
      {0xFFFFFFFF, 5, 8, "0, 9", "false, false, false, false"},
  };
  for (const auto &c : cases) {
    // The pixel block is sized by the stride and not by the width, so even the case with width
    // 0x08000001 allocates four bytes.
    std::vector<unsigned char> row(c.stride, 0);
    BitmapData *record = NewRecord(c.type, c.width, 1, c.stride, row.data());
    // Differs from the 96 that NewRecord stores, so a Resolution that returned a constant would
    // show.
    record->resolution = 300;
    Set("a", record);
    SCOPED_TRACE("type " + std::to_string(c.type) + " width " + std::to_string(c.width));
    EXPECT_EQ(Show("a:Bpp(), a:Padding()"), c.bppAndPadding);
    EXPECT_EQ(Show("a:IsRGB(), a:IsGray(), a:IsIndexed(), a:IsBW()"), c.rgbGrayIndexedBw);
    EXPECT_EQ(Show("a:Width(), a:Height(), a:Stride(), a:Resolution()"),
              std::to_string(c.width) + ", 1, " + std::to_string(c.stride) + ", 300");
  }
  EXPECT_EQ(TakeCalls(), kNone);
}

// Two rows of stride 12; row 0 starts 0xA0 0x40 (bits 1010 0000, 0100 0000).
const unsigned char kRows[24] = {0xA0, 0x40, 3,   4,   5,   6,   7,   8,   9,   10,  11,  12,
                                 200,  201,  202, 203, 204, 205, 206, 207, 208, 209, 210, 211};

// The type 3 cases read three bytes at y * stride + 3 * x, in stored order: (3, 1) is 12 + 9 = 21,
// where kRows holds 209, 210, 211. Types 0, 1, 2, 4, 7 and 9 give black for a pixel inside the
// image, without a report.
TEST_F(Bitmap, GetColorReadsEachPixelType) {
  const struct {
    uint32_t type, width;
    int x, y;
    const char *colour;
  } cases[] = {
      {3, 4, 0, 0, "{160,64,3}"},
      {3, 4, 1, 1, "{203,204,205}"},
      {3, 4, 3, 1, "{209,210,211}"},
      {5, 4, 2, 0, "{3,3,3}"},
      {5, 4, 0, 1, "{200,200,200}"},
      {6, 16, 0, 0, "{255,255,255}"},  // most significant bit of the first byte
      {6, 16, 1, 0, "{0,0,0}"},
      {6, 16, 2, 0, "{255,255,255}"},
      {6, 16, 8, 0, "{0,0,0}"},
      {6, 16, 9, 0, "{255,255,255}"},  // the bit of value 64 of the second byte
      {6, 16, 10, 0, "{0,0,0}"},
      {8, 4, 2, 0, "{3,252,86}"},      // index 3, below the count of 4
      {8, 4, 3, 0, "{4,251,81}"},      // index 4, at the count
      {8, 4, 0, 1, "{200,55,157}"},    // index 200, far above it
      {0, 4, 1, 1, "{0,0,0}"},
      {1, 4, 1, 1, "{0,0,0}"},
      {2, 4, 1, 1, "{0,0,0}"},
      {4, 4, 1, 1, "{0,0,0}"},
      {7, 4, 1, 1, "{0,0,0}"},
      {9, 4, 1, 1, "{0,0,0}"},
  };
  for (const auto &c : cases) {
    BitmapData *record = NewRecord(c.type, c.width, 2, 12, kRows);
    // The count of 4 lies below some of the indexes used, which shows that the lookup of a colour
    // does not stop at the count, unlike the comparison in IsEqual.
    FillPalette(record, 4);
    Set("a", record);
    char call[64];
    std::snprintf(call, sizeof call, "a:GetColor(%d, %d)", c.x, c.y);
    EXPECT_EQ(Show(call), c.colour) << "type " << c.type << ": " << call;
  }
  Set("a", NewRecord(3, 4, 2, 12, kRows));
  EXPECT_EQ(Show("a:GetColor('1', 1.25)"), "{203,204,205}");  // the library's own conversions
  EXPECT_EQ(TakeCalls(), kNone);
}

// A coordinate must lie inside width and height, and the pixel's bytes must also lie inside the
// row. In "short", x = 4 is below the width of 10 but starts at byte 12 of a 12-byte row; in row 1
// that is offset 24, just past the block.
TEST_F(Bitmap, GetColorOutsideTheImageReportsAndGivesNothing) {
  Set("a", NewRecord(3, 4, 2, 12, kRows));
  Set("short", NewRecord(3, 10, 2, 12, kRows));  // row of 12 bytes: x = 4 is past it
  // Type 7 has no bits per pixel and gives black inside the image, yet its coordinates are checked
  // against the width all the same.
  Set("none", NewRecord(7, 4, 2, 12, kRows));
  for (const char *call : {"a:GetColor(-1, 0)", "a:GetColor(4, 0)", "a:GetColor(0, -1)",
                           "a:GetColor(0, 2)", "short:GetColor(4, 1)", "none:GetColor(4, 0)"}) {
    EXPECT_EQ(Show(call), "") << call;
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"Error in function GetColor - Out of range"})
        << call;
  }
  // The last pixel that fits the short row: x = 3 takes bytes 9 to 11.
  EXPECT_EQ(Show("short:GetColor(3, 1)"), "{209,210,211}");
}

// GetColor finds its arguments from the top of the stack: y last, x before it, the object third
// from the top. So an extra argument shifts them all, and a:GetColor(1, 0, 0) takes the 1 for the
// object.
TEST_F(Bitmap, WrongArgumentsRaiseTheLibraryErrorAndReleaseNothing) {
  Set("a", NewRecord(3, 4, 2, 12, kRows));
  const struct {
    const char *call, *expected;
  } cases[] = {
      {"a.Width(5)", "userdata expected, got number"},
      {"a.Resolution()", "userdata expected, got no value"},
      {"a.IsBW(io.stdout)", "LBitmapData expected"},
      {"a.Stride(newproxy(true))", "LBitmapData expected"},
      {"a:GetColor(0, 'x')", "number expected"},
      {"a:GetColor({}, 0)", "number expected"},
      {"a.GetColor(5, 0, {})", "number expected"},       // y comes before the object
      {"a:GetColor(1, 0, 0)", "userdata expected, got number"},  // the object is the 1
      {"a.GetColor(0, 0)", "userdata expected, got no value"},
      {"a:IsEqual(5)", "userdata expected, got number"},
      {"a:IsEqual(io.stdout)", "LBitmapData expected"},
      {"a.IsEqual(7, a)", "userdata expected, got number"},
      {"a.Delete(5)", "LBitmapData expected, got number"},
      {"a.Delete(io.stdout)", "LBitmapData expected"},
      {"a.Delete(a, newproxy(true))", "LBitmapData expected"},  // the top decides
      {"a.Delete()", "LBitmapData expected, got no value"},
  };
  for (const auto &c : cases) {
    std::string shown = Show(c.call);
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(shown.rfind("error: ", 0), 0u) << c.call << " gave " << shown;
    EXPECT_NE(shown.find(c.expected), std::string::npos) << c.call << " gave " << shown;
  }
  // The failed Delete calls must have left the record alive, including the one that had the object
  // itself below a foreign value.
  EXPECT_EQ(Show("a:Width(), a:GetColor(0, 0)"), "4, {160,64,3}");
  EXPECT_EQ(TakeCalls(), kNone);
}

TEST_F(Bitmap, EmptyObjectsAfterDelete) {
  Set("a", NewRecord(3, 4, 2, 12, kRows));
  Set("b", NewRecord(3, 4, 2, 12, kRows));
  Set("c", NewRecord(3, 4, 2, 12, kRows));
  EXPECT_EQ(Show("a:Delete()"), "");
  EXPECT_EQ(Show("a.Delete(b, c)"), "");  // the object at the top goes
  // Width of an emptied object returns no value at all. Lua turns that into nil for a call in the
  // middle of a list, and only the last call in a list may add nothing.
  EXPECT_EQ(Show("c:Width(), b:Width()"), "nil, 4");
  for (const char *getter : {"Width", "Height", "Padding", "Stride", "Bpp", "Resolution", "IsRGB",
                             "IsGray", "IsIndexed", "IsBW"})
    EXPECT_EQ(Show(std::string("a:") + getter + "()"), "") << getter;
  EXPECT_EQ(TakeCalls(), kNone);

  // Unlike the plain getters, GetColor and IsEqual report an empty object. IsEqual still returns
  // false, whichever of the two sides is empty.
  EXPECT_EQ(Show("a:GetColor(0, 0)"), "");
  EXPECT_EQ(Show("a:IsEqual(b)"), "false");
  EXPECT_EQ(Show("b:IsEqual(a)"), "false");
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"Error in function GetColor - No image",
                                                  "Error in function IsEqual - No image",
                                                  "Error in function IsEqual - No image"}));
}

TEST_F(Bitmap, DeleteAlwaysRunsAFullCollection) {
  Set("a", NewRecord(5, 4, 2, 12, kRows));
  // The proxy's finalizer sets the flag, so the flag is true right after Delete only if a
  // collection ran through within the call. The local is cleared first, since the running chunk
  // would otherwise still hold the proxy.
  for (int round = 0; round < 2; round++) {  // the second Delete finds an empty object
    L.Run("collected = false\n"
          "local garbage = newproxy(true)\n"
          "getmetatable(garbage).__gc = function() collected = true end\n"
          "garbage = nil\n"
          "a:Delete()");
    EXPECT_TRUE(L.GlobalBool("collected")) << "round " << round;
  }
  EXPECT_EQ(Show("a:Width()"), "");
  EXPECT_EQ(TakeCalls(), kNone);
}

// A record without pixels still answers the getters from its fields. Only the methods that need
// the pixel bytes treat it like an empty object.
TEST_F(Bitmap, NullPixelBlockCountsAsNoImage) {
  Set("a", NewRecord(3, 4, 2, 12, NULL));
  Set("b", NewRecord(3, 4, 2, 12, kRows));
  EXPECT_EQ(Show("a:Width(), a:Stride()"), "4, 12");
  EXPECT_EQ(Show("a:GetColor(0, 0)"), "");
  EXPECT_EQ(Show("a:IsEqual(b)"), "false");
  EXPECT_EQ(Show("b:IsEqual(a)"), "false");
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"Error in function GetColor - No image",
                                                  "Error in function IsEqual - No image",
                                                  "Error in function IsEqual - No image"}));
  // Delete gives nothing, shown as nil because another call follows; Width then adds nothing. Had
  // the record survived, this would read "nil, 4".
  EXPECT_EQ(Show("a:Delete(), a:Width()"), "nil");  // the release takes a null block too
}

// A's count sets how many palette entries are compared, at most 256, and B's count is not
// compared. The palette matters for type 8 but not for type 3. Of the pixel block every byte
// counts: byte 13 belongs to the first pixel of row 1, byte 23 to its padding.
TEST_F(Bitmap, IsEqualComparesFieldsPaletteUpToACountAndEveryByte) {
  const struct {
    const char *what;
    uint32_t type;
    // The changes to width, height and stride only make B smaller, so a comparison that went by
    // B's fields would still stay inside its 24 bytes.
    void (*changeB)(BitmapData &);
    const char *equal;
  } cases[] = {
      {"a copy", 3, [](BitmapData &) {}, "true"},
      {"width", 3, [](BitmapData &b) { b.width = 2; }, "false"},
      {"height", 3, [](BitmapData &b) { b.height = 1; }, "false"},
      {"stride", 3, [](BitmapData &b) { b.stride = 11; }, "false"},
      {"resolution", 3, [](BitmapData &b) { b.resolution = 97; }, "false"},
      {"pixel type", 3, [](BitmapData &b) { b.pixelType = 4; }, "false"},
      {"a pixel byte", 3, [](BitmapData &b) { b.pixels[13] ^= 1; }, "false"},
      {"one padding byte", 3, [](BitmapData &b) { b.pixels[23] ^= 1; }, "false"},
      {"palette of an RGB record", 3, [](BitmapData &b) { SetEntry(&b, 0, 9, 9, 9); }, "true"},
      {"entry below A's count", 8, [](BitmapData &b) { b.palette.entries[3].bytes[2] ^= 1; },
       "false"},
      {"entry at A's count", 8, [](BitmapData &b) { SetEntry(&b, 4, 9, 9, 9); }, "true"},
      {"B's count", 8, [](BitmapData &b) { b.palette.count = 2; }, "true"},
      {"A's count above 256", 8, [](BitmapData &) {}, "true"},
      {"entry 255 under a count above 256", 8,
       [](BitmapData &b) { SetEntry(&b, 255, 9, 9, 9); }, "false"},
  };
  for (const auto &c : cases) {
    // The case's own text selects the large count, so rewording "above 256" in the table would
    // silently drop it.
    bool huge = std::strstr(c.what, "above 256") != NULL;
    BitmapData *a = NewRecord(c.type, 3, 2, 12, kRows);  // three padding bytes a row
    BitmapData *b = NewRecord(c.type, 3, 2, 12, kRows);
    FillPalette(a, huge ? 100000 : 4);
    FillPalette(b, 4);
    c.changeB(*b);
    Set("a", a);
    Set("b", b);
    EXPECT_EQ(Show("a:IsEqual(b)"), c.equal) << c.what;
    EXPECT_EQ(Show("a:IsEqual(a)"), "true") << c.what;
  }
  EXPECT_EQ(TakeCalls(), kNone);
}

// The text holds the address of the Lua object's block and not that of the record, so it stays the
// same after Delete. getmetatable gives a string in place of the table, which is why the next test
// goes through the debug library.
TEST_F(Bitmap, ToStringNamesTheUserdataBlock) {
  BitmapRef *ref = Set("a", NewRecord(5, 4, 2, 12, kRows));
  char expected[64];
  std::snprintf(expected, sizeof expected, "LBitmapData: %p", static_cast<void *>(ref));
  EXPECT_EQ(Show("tostring(a)"), expected);
  L.Run("a:Delete()");
  EXPECT_EQ(Show("tostring(a)"), expected);
  EXPECT_EQ(Show("getmetatable(a)"), "LBitmapData");
}

// The metamethods are reachable with debug.getmetatable and so get any value;
// a foreign one must neither be freed (a double free once io.stdout closes)
// nor read (a zero-byte proxy holds no record) nor raise.
TEST_F(Bitmap, MetamethodsLeaveForeignValuesAlone) {
  // "zero" carries the real metatable, so checking the metatable alone would accept it. "own" has
  // this very __tostring as its metamethod, so an implementation that passed foreign values on to
  // tostring would call itself without end.
  Set("a", NewRecord(3, 4, 2, 12, kRows));
  L.Run("mt = debug.getmetatable(a)\n"
        "zero = newproxy()\n"
        "debug.setmetatable(zero, mt)\n"
        "proxy, bare, t = newproxy(true), newproxy(), {}\n"
        "own = setmetatable({}, {__tostring = mt.__tostring})");
  const char *values[] = {"io.stdout", "proxy", "bare", "zero", "5", "1.5", "'text'",
                          "true", "nil", "t", "own", "print", ""};
  for (const char *v : values) {
    EXPECT_EQ(Show(std::string("mt.__gc(") + v + ")"), "") << v;
    // An open file has its own __tostring, and tostring without an argument raises an error, so
    // neither can serve as the expected text. Both are checked separately below.
    if (std::strcmp(v, "io.stdout") == 0 || *v == '\0') continue;  // their own texts differ
    EXPECT_EQ(Show(std::string("mt.__tostring(") + v + ")"),
              Show(std::string("tostring(") + v + ")")) << v;
  }
  L.Push("io.stdout");
  char file[64];
  std::snprintf(file, sizeof file, "userdata: %p", lua_topointer(L, -1));
  lua_pop(L, 1);
  EXPECT_EQ(Show("mt.__tostring(io.stdout)"), file);
  EXPECT_EQ(Show("mt.__tostring()"), "nil");
  // The file still being open and writable shows that __gc did not touch it.
  EXPECT_EQ(Show("io.type(io.stdout), io.stdout:write('')"), "file, true");
  EXPECT_EQ(Show("a:Width()"), "4");
  // The collector runs __gc on the zero-byte proxy too.
  L.Run("zero, proxy, bare = nil\n"
        "collectgarbage()");
  EXPECT_EQ(Show("mt.__gc(a)"), "");  // its own object it still releases
  EXPECT_EQ(Show("a:Width()"), "");
  EXPECT_EQ(TakeCalls(), kNone);
}

TEST_F(Bitmap, CollectionReleasesRecordsThatDeleteLeft) {
  // Freed exactly once either way: the memcheck run of this suite sees a
  // leak or a double free.
  Set("kept", NewRecord(3, 4, 2, 12, kRows));
  Set("deleted", NewRecord(3, 4, 2, 12, kRows));
  // The collector's release has to accept a null pixel block as well.
  Set("hollow", NewRecord(3, 4, 2, 12, NULL));
  L.Run("deleted:Delete()\n"
        "watch = setmetatable({kept, deleted, hollow}, {__mode = 'v'})\n"
        "kept, deleted, hollow = nil, nil, nil\n"
        "collectgarbage()\n"
        "left = next(watch) ~= nil");
  // The weak table does not keep its values alive, so it is empty only if the one collection took
  // all three objects.
  EXPECT_FALSE(L.GlobalBool("left"));
}

// Needs no Lua state, since it reads the static lists directly. A method added to the type must be
// added here at the same position.
TEST(BitmapLists, MethodsAndMetamethodsInTheirOrder) {
  const char *methods[] = {"Width",   "Height", "Padding", "Stride",    "Bpp",  "Resolution",
                           "Delete",  "IsEqual", "IsRGB",  "IsGray",    "IsIndexed", "IsBW",
                           "GetColor"};
  const size_t count = sizeof methods / sizeof methods[0];
  for (size_t i = 0; i < count; i++) {
    // ASSERT and not EXPECT: if the list is shorter than expected, the loop stops at the null
    // entry instead of reading beyond the array.
    ASSERT_NE(BitmapMethods[i].name, nullptr) << i;
    EXPECT_STREQ(BitmapMethods[i].name, methods[i]);
    EXPECT_NE(BitmapMethods[i].func, nullptr);
  }
  // The entry after the last method must be the null pair that ends the list for Lua's
  // registration, so a method missing from the names above fails here.
  EXPECT_EQ(BitmapMethods[count].name, nullptr);
  EXPECT_EQ(BitmapMethods[count].func, nullptr);
  EXPECT_STREQ(BitmapMetamethods[0].name, "__gc");
  EXPECT_STREQ(BitmapMetamethods[1].name, "__tostring");
  EXPECT_EQ(BitmapMetamethods[2].name, nullptr);
  EXPECT_EQ(BitmapMetamethods[2].func, nullptr);
}

}  // namespace
