// The results of a Lua expression as one line of text, for comparisons:
//   ShowResults(L, "a:Width(), a:GetColor(0, 0), a:IsRGB()") == "4, {160,64,3}, true"
// Numbers print as %.17g, tables as their array part in braces, no results as
// "", and a raised error as "error: " followed by its message.
#ifndef TOXPS_TESTS_LUA_SHOW_H
#define TOXPS_TESTS_LUA_SHOW_H

#include <string>

#include <lua.hpp>

std::string ShowResults(lua_State *L, const std::string &expression);

#endif
