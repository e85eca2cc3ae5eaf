/*
 * Builds a Lua state that tests drive with chunks and expressions, and read back through its stack
 * and globals. The constructor registers the plug-in before it defines the recording CallBack, and
 * Calls copies that record out.
 */
#include "lua_state.h"

#include <gtest/gtest.h>

#include "script/script.h"

LuaState::LuaState() : L_(luaL_newstate()) {
  luaL_openlibs(L_);
  testing::internal::CaptureStdout();
  register_in_engine(L_);
  testing::internal::GetCapturedStdout();
  Run("calls = {}; CallBack = function(text) calls[#calls + 1] = text end");
}

LuaState::~LuaState() { lua_close(L_); }

void LuaState::Run(const std::string &chunk) {
  if (luaL_dostring(L_, chunk.c_str()) != 0) {
    ADD_FAILURE() << "Lua error: " << lua_tostring(L_, -1);
    lua_pop(L_, 1);
  }
}

void LuaState::Push(const std::string &expression) {
  if (luaL_loadstring(L_, ("return " + expression).c_str()) != 0 || lua_pcall(L_, 0, 1, 0) != 0) {
    // The message stays on the stack, so the caller finds one new slot on failure as on success.
    ADD_FAILURE() << "Lua error: " << lua_tostring(L_, -1);
  }
}

bool LuaState::GlobalBool(const char *name) {
  lua_getfield(L_, LUA_GLOBALSINDEX, name);
  bool value = lua_toboolean(L_, -1);
  lua_pop(L_, 1);
  return value;
}

std::vector<std::string> LuaState::Calls() {
  std::vector<std::string> texts;
  lua_getfield(L_, LUA_GLOBALSINDEX, "calls");
  for (int i = 1;; i++) {
    lua_rawgeti(L_, -1, i);
    if (lua_isnil(L_, -1)) break;
    texts.push_back(lua_tostring(L_, -1));
    lua_pop(L_, 1);
  }
  // Drops the nil that ended the loop and the calls table under it.
  lua_pop(L_, 2);
  return texts;
}
