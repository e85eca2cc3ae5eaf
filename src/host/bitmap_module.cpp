// LBitmapData for the stock interpreters: require "toxps.bitmap" registers
// the type and LoadBitmap, as xpshost does, and returns the table
// toxps.bitmap. The project's prefix keeps the name clear of other modules.
#include "host/bitmap_type.h"

#ifdef _WIN32
#define BITMAP_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define BITMAP_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

const luaL_Reg kModuleFunctions[] = {
  {"LoadBitmap", LoadBitmap},
  {NULL, NULL}
};

}  // namespace

BITMAP_MODULE_EXPORT int luaopen_toxps_bitmap(lua_State *L) {
  RegisterBitmapType(L);
  luaL_register(L, "toxps.bitmap", kModuleFunctions);  /* toxps.bitmap */
  return 1;
}
