// Registration of LBitmapData and the script function LoadBitmap.
#include "host/bitmap_type.h"

#include <cstring>

#include "host/image_file.h"

void RegisterBitmapType(lua_State *L) {
  luaL_newmetatable(L, kBitmapTypeName);          /* mt */
  luaL_register(L, NULL, BitmapMetamethods);
  lua_createtable(L, 0, 13);                      /* mt methods */
  luaL_register(L, NULL, BitmapMethods);
  lua_setfield(L, -2, "__index");                 /* mt */
  lua_pushstring(L, kBitmapTypeName);             /* mt name */
  lua_setfield(L, -2, "__metatable");             /* mt; getmetatable gives the name */
  lua_pop(L, 1);
  lua_pushcfunction(L, LoadBitmap);
  lua_setfield(L, LUA_GLOBALSINDEX, "LoadBitmap");
}

BitmapRef *NewBitmapObject(lua_State *L) {
  BitmapRef *ref = static_cast<BitmapRef *>(lua_newuserdata(L, sizeof(BitmapRef)));
  *ref = NULL;                                    /* obj, empty until filled */
  luaL_getmetatable(L, kBitmapTypeName);          /* obj mt */
  lua_setmetatable(L, -2);                        /* obj */
  return ref;
}

// The object comes first: once the record exists nothing may raise before
// the object owns it. A name with a zero byte would open the file named by
// its first part, so it is refused whole.
int LoadBitmap(lua_State *L) {
  size_t length = 0;
  const char *path = luaL_checklstring(L, 1, &length);
  if (std::strlen(path) != length) {
    lua_pushnil(L);                               /* path nil */
    lua_pushfstring(L, "%s: the file name holds a zero byte", path);
    return 2;
  }
  BitmapRef *ref = NewBitmapObject(L);            /* path obj */
  char message[kImageMessageSize];
  *ref = ReadImageFile(path, message, sizeof message);
  if (*ref != NULL) return 1;
  lua_pushnil(L);                                 /* path obj nil */
  lua_pushstring(L, message);                     /* path obj nil message */
  return 2;
}
