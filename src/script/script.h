// The Lua binding's shared operations: bounded text and notifications.
#ifndef TOXPS_SCRIPT_H
#define TOXPS_SCRIPT_H

#include <cstddef>

#include <lua.hpp>

#include "writer/writer.h"

// A host that removes the writer's temporary files when a signal ends its
// process (platform/interrupt.h) leaves a light userdata pointing to its
// platform::CleanupRecord under this key of the Lua registry; ToXPS looks it
// up at each call and records its files there.
const char kCleanupRegistryKey[] = "toxps.cleanup";

// Status and chunk buffers, terminator included.
const size_t kTextBufferSize = 2000;

// strlcpy and strlcat.
size_t CopyBounded(char *destination, const char *source, size_t size);
size_t AppendBounded(char *buffer, const char *source, size_t size);

void NotifyScript(lua_State *L, const char *text);
void NotifyOk(lua_State *L, const char *name);
void NotifyFail(lua_State *L, const char *name);
void NotifyFailReason(lua_State *L, const char *name, const char *reason);
void ReportFunctionError(lua_State *L, const char *function, const char *message);

// Reads the table on the top of the stack into `list` and removes it.
bool ReadSourceList(lua_State *L, SourceList &list);

extern "C" int register_in_engine(lua_State *L);

#endif
