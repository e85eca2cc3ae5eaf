// Loading a script file for the host.
#ifndef TOXPS_HOST_SCRIPT_FILE_H
#define TOXPS_HOST_SCRIPT_FILE_H

#include <lua.hpp>

// luaL_loadfile's work, with the same chunk, chunk name and messages
// ("cannot open NAME: reason"), but the file opened by the platform layer,
// which takes the UTF-8 name as it is: the C runtime's fopen on Windows
// reads it in the ANSI code page, which cannot name every file. A null name
// reads standard input. Leaves the chunk or the message on the stack and
// gives lua_load's status (LUA_ERRFILE for a file that cannot be read).
int LoadScriptFile(lua_State *L, const char *name);

#endif
