/*
 * Compiles the expression behind a Lua return, runs it and joins descriptions of its results,
 * recursing into tables; the stack is put back to its starting height on success and error alike.
 */
#include "lua_show.h"

#include <cstdio>

namespace {

std::string Describe(lua_State *L, int i) {
  char text[32];
  switch (lua_type(L, i)) {
    case LUA_TNUMBER:
      std::snprintf(text, sizeof text, "%.17g", lua_tonumber(L, i));
      return text;
    case LUA_TBOOLEAN: return lua_toboolean(L, i) ? "true" : "false";
    case LUA_TNIL: return "nil";
    case LUA_TSTRING: return lua_tostring(L, i);
    case LUA_TTABLE: {
      std::string items;
      // Needs an absolute index, since each rawgeti push would shift a negative one. Reading stops
      // at the first nil, so {1, nil, 3} shows as {1}.
      for (int k = 1; lua_rawgeti(L, i, k), !lua_isnil(L, -1); k++, lua_pop(L, 1))
        items += (k > 1 ? "," : "") + Describe(L, lua_gettop(L));
      lua_pop(L, 1);
      return "{" + items + "}";
    }
    default: return luaL_typename(L, i);
  }
}

}  // namespace

std::string ShowResults(lua_State *L, const std::string &expression) {
  int top = lua_gettop(L);
  std::string shown;
  if (luaL_loadstring(L, ("return " + expression).c_str()) != 0 ||
      lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
    shown = std::string("error: ") + lua_tostring(L, -1);
  } else {
    for (int i = top + 1; i <= lua_gettop(L); i++)
      shown += (i > top + 1 ? ", " : "") + Describe(L, i);
  }
  lua_settop(L, top);
  return shown;
}
