// A Lua 5.1 state for tests: standard libraries, the plug-in registered, and
// a CallBack that records every status text in the global table `calls`.
#ifndef TOXPS_TESTS_LUA_STATE_H
#define TOXPS_TESTS_LUA_STATE_H

#include <string>
#include <vector>

#include <lua.hpp>

class LuaState {
 public:
  LuaState();
  ~LuaState();
  LuaState(const LuaState &) = delete;
  LuaState &operator=(const LuaState &) = delete;
  operator lua_State *() const { return L_; }

  // Runs a chunk; a Lua error fails the current test with its message.
  void Run(const std::string &chunk);
  // Pushes the value of a Lua expression.
  void Push(const std::string &expression);
  bool GlobalBool(const char *name);
  // The texts CallBack received, in order.
  std::vector<std::string> Calls();

 private:
  lua_State *L_;
};

#endif
