// Status texts for the host: each runs as the chunk CallBack('<text>').
#include <iostream>

#include "script/script.h"

namespace {

void AppendToChunk(char *chunk, const char *part) {
  // The result is the length wanted, not the length stored, so 2000 already means a cut: 1999
  // characters and the terminator fill the buffer.
  if (AppendBounded(chunk, part, kTextBufferSize) >= kTextBufferSize)
    std::cerr << "String too long" << std::endl;
}

// Unneeded parts come in as "" and add nothing; "ToXPS", ":FAIL", " - " and "no sources" join to
// "ToXPS:FAIL - no sources".
void Status(lua_State *L, const char *name, const char *a, const char *b, const char *c) {
  char text[kTextBufferSize];
  CopyBounded(text, name, sizeof text);
  AppendBounded(text, a, sizeof text);
  AppendBounded(text, b, sizeof text);
  AppendBounded(text, c, sizeof text);
  NotifyScript(L, text);
}

}  // namespace

void NotifyScript(lua_State *L, const char *text) {
  // ToXPS has already pushed its results when it notifies, so the stack must come back to exactly
  // this height.
  int top = lua_gettop(L);
  char chunk[kTextBufferSize];
  CopyBounded(chunk, "CallBack('", sizeof chunk);
  AppendToChunk(chunk, text);
  AppendToChunk(chunk, "')");
  if (luaL_loadstring(L, chunk) == 0) lua_pcall(L, 0, LUA_MULTRET, 0);
  lua_settop(L, top);  // drops results or the error message
}

void NotifyOk(lua_State *L, const char *name) { Status(L, name, ":OK", "", ""); }

void NotifyFail(lua_State *L, const char *name) { Status(L, name, ":FAIL", "", ""); }

void NotifyFailReason(lua_State *L, const char *name, const char *reason) {
  Status(L, name, ":FAIL", " - ", reason);
}

void ReportFunctionError(lua_State *L, const char *function, const char *message) {
  Status(L, "Error in function ", function, " - ", message);
}
