// The LBitmapData type as the host offers it to scripts: the metatable made
// from the plug-in's method lists, new objects, and LoadBitmap(path).
#ifndef TOXPS_HOST_BITMAP_TYPE_H
#define TOXPS_HOST_BITMAP_TYPE_H

#include <lua.hpp>

#include "script/bitmap.h"

// Registers the metatable "LBitmapData" and the global LoadBitmap.
void RegisterBitmapType(lua_State *L);

// Pushes a new, empty object; the caller stores its record in the result.
BitmapRef *NewBitmapObject(lua_State *L);

// LoadBitmap(path): an object holding the decoded file, or nil and a message.
int LoadBitmap(lua_State *L);

#endif
