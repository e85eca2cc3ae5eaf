/* require "toxps": the writer for Lua 5.1 and LuaJIT programs through the C
 * interface (toxps.h).
 *
 *   local toxps = require "toxps"
 *   local ok, why = toxps.write("out.xps", {"a.jpg", "b.png"},
 *                               {pagesize = "Letter", margin = "5mm", progress = print})
 *   toxps.write(function(bytes) out:write(bytes) end, {"a.jpg"})  -- streamed as it is made
 *
 * Written in C: Lua reports its errors by longjmp, which must not cross a
 * frame that has something to destroy. Everything Lua can raise on (the
 * arguments, the options, the strings pushed) is done before or after the
 * write, never inside it; the progress function runs under lua_pcall with
 * nothing pushed that allocates. What the call holds from the C side lives
 * in a userdata whose __gc frees it, whichever way the call ends. */
#include <stdio.h>
#include <string.h>

#include <lauxlib.h>
#include <lua.h>

#include "toxps.h"

#if defined(_WIN32)
#define MODULE_EXPORT __declspec(dllexport)
#else
#define MODULE_EXPORT __attribute__((visibility("default")))
#endif

#define HELD_TYPE "toxps.held"

/* What one call owns from the C interface. */
typedef struct Held {
  toxps_options *options;
  toxps_error *error;
} Held;

static int HeldGc(lua_State *L) {
  Held *held = (Held *)luaL_checkudata(L, 1, HELD_TYPE);
  toxps_options_free(held->options);
  toxps_error_free(held->error);
  held->options = NULL;
  held->error = NULL;
  return 0;
}

/* The stack of one call to write, by absolute index. */
enum {
  kDestination = 1,
  kPictures = 2,
  kOptions = 3,
  kStaged = 4,   /* the picture names, checked texts, 1..n */
  kSettings = 5, /* option name -> value as text */
  kProgress = 6, /* the progress function, or nil */
  kRaised = 7,   /* what the progress function raised, or nil */
  kHeld = 8,
  kCaller = 9,   /* CallProgress with the progress function as its upvalue */
  kWriter = 10,  /* CallWrite with the destination function as its upvalue, or nil */
  kCallSlots = 6 /* the most a progress call pushes, with room to spare */
};

static int ArgumentError(lua_State *L, int argument, const char *text) {
  return luaL_argerror(L, argument, text);
}

/* A name goes on as C text: one with a zero byte would end there and name
 * another file, so it is refused. */
static int WholeName(lua_State *L, int index) {
  size_t length;
  const char *text = lua_tolstring(L, index, &length);
  return strlen(text) == length;
}

/* The pictures as a plain list of texts, so that a progress function that
 * changes the caller's table cannot take a name from under the writer. */
static size_t StagePictures(lua_State *L) {
  size_t count = lua_objlen(L, kPictures), i;
  lua_createtable(L, (int)count, 0);
  for (i = 1; i <= count; i++) {
    lua_rawgeti(L, kPictures, (int)i);
    if (lua_type(L, -1) != LUA_TSTRING)
      ArgumentError(L, kPictures, lua_pushfstring(L, "picture %d is a %s, not a text", (int)i,
                                                  luaL_typename(L, -1)));
    if (!WholeName(L, -1))
      ArgumentError(L, kPictures, lua_pushfstring(L, "the name of picture %d holds a zero byte", (int)i));
    lua_rawseti(L, kStaged, (int)i);
  }
  return count;
}

/* One option's value (at the top) as the text the settings take. */
static void StageValue(lua_State *L, const char *name) {
  toxps_option_kind kind = toxps_option_kind_of(name);
  int type = lua_type(L, -1);
  lua_Number number;
  switch (kind) {
    case TOXPS_OPTION_TEXT:
      if (type == LUA_TSTRING && !WholeName(L, -1)) /* the settings would see less of it */
        ArgumentError(L, kOptions, lua_pushfstring(L, "option '%s' holds a zero byte", name));
      if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        lua_pushstring(L, lua_tostring(L, -1));
        return;
      }
      break;
    case TOXPS_OPTION_FLAG:
      if (type == LUA_TBOOLEAN) {
        lua_pushstring(L, lua_toboolean(L, -1) ? "true" : "false");
        return;
      }
      break;
    case TOXPS_OPTION_COUNT:
      /* Whole numbers a double holds exactly, a time in seconds among them;
       * the settings judge the range. */
      number = lua_tonumber(L, -1);
      if (type == LUA_TNUMBER && number > -9007199254740992.0 && number < 9007199254740992.0 &&
          number == (lua_Number)(long long)number) {
        char text[32];
        snprintf(text, sizeof text, "%.0f", (double)number);
        lua_pushstring(L, text);
        return;
      }
      break;
    case TOXPS_OPTION_UNKNOWN:
      ArgumentError(L, kOptions, lua_pushfstring(L, "unknown option '%s'", name));
  }
  ArgumentError(L, kOptions,
                lua_pushfstring(L, "option '%s' takes %s, not a %s", name,
                                kind == TOXPS_OPTION_FLAG    ? "a boolean"
                                : kind == TOXPS_OPTION_COUNT ? "a whole number"
                                                             : "a text or a number",
                                luaL_typename(L, -1)));
}

/* The options table: each name checked and its value turned into text in
 * kSettings, the progress function into kProgress. */
static void StageOptions(lua_State *L) {
  if (lua_isnil(L, kOptions)) return;
  lua_pushnil(L);
  while (lua_next(L, kOptions)) { /* ... key value */
    const char *name;
    if (lua_type(L, -2) != LUA_TSTRING)
      ArgumentError(L, kOptions, lua_pushfstring(L, "option names are texts, not a %s",
                                                 luaL_typename(L, -2)));
    name = lua_tostring(L, -2);
    if (strcmp(name, "progress") == 0) {
      if (!lua_isfunction(L, -1))
        ArgumentError(L, kOptions, lua_pushfstring(L, "option 'progress' takes a function, not a %s",
                                                   luaL_typename(L, -1)));
      lua_pushvalue(L, -1);
      lua_replace(L, kProgress);
    } else {
      StageValue(L, name);                 /* ... key value text */
      lua_pushvalue(L, -3);                /* ... key value text key */
      lua_insert(L, -2);                   /* ... key value key text */
      lua_rawset(L, kSettings);            /* ... key value */
    }
    lua_pop(L, 1);                         /* ... key */
  }
}

/* Applies the staged settings; a value the settings refuse raises, as a
 * wrong type does. */
static void ApplyOptions(lua_State *L, Held *held) {
  lua_pushnil(L);
  while (lua_next(L, kSettings)) {
    if (toxps_options_set(held->options, lua_tostring(L, -2), lua_tostring(L, -1), &held->error) != 0)
      ArgumentError(L, kOptions, held->error ? toxps_error_text(held->error) : "out of memory");
    lua_pop(L, 1);
  }
}

/* One chunk of the document for a destination function, and its answer. */
typedef struct Chunk {
  const void *bytes;
  size_t size;
  int refused;
  char reason[256];
} Chunk;

typedef struct Call {
  lua_State *L;
  int raised;   /* the progress function raised: its value is at kRaised */
  int progress; /* a progress function was given */
  lua_Hook hook; /* the hook and its mask as the call began */
  int mask;
  Chunk chunk; /* the one being written: its reason outlives WriteChunk's return */
} Call;

/* The stock interpreters take Ctrl-C by setting a hook that raises
 * "interrupted!" at the next call, return or instruction, none of which
 * comes while the writer works. So every event looks for a hook set since
 * the call began and stops the call; as it returns, the hook raises. */
static int Interrupted(const Call *call) {
  return lua_gethook(call->L) != call->hook || lua_gethookmask(call->L) != call->mask;
}

static int Planned(void *data, size_t page, size_t count, const char *picture) {
  (void)page;
  (void)count;
  (void)picture;
  return Interrupted((const Call *)data);
}

/* One progress call's facts, and whether it asked to stop. */
typedef struct Told {
  size_t page, count;
  const char *picture; /* the name as given; a file of several pages names each */
  int stop;
} Told;

/* Runs under lua_pcall, made before the writer runs: the picture's name is a
 * new string, which may raise for want of memory. */
static int CallProgress(lua_State *L) {
  Told *told = (Told *)lua_touserdata(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushinteger(L, (lua_Integer)told->page);
  lua_pushinteger(L, (lua_Integer)told->count);
  lua_pushstring(L, told->picture);
  lua_call(L, 3, 1);
  told->stop = lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1);
  return 0;
}

/* progress(page, count, picture) as each page's picture is in the document:
 * false stops the conversion, an error
 * stops it and is raised again once the writer is done. Nothing here can
 * raise: the stack has room, the closure is made, and lua_pcall catches what
 * the call does. */
static int Progress(void *data, size_t page, size_t count, const char *picture, uint64_t bytes) {
  Call *call = (Call *)data;
  lua_State *L = call->L;
  Told told;
  (void)bytes;
  if (Interrupted(call)) return 1;
  if (!call->progress) return 0;
  told.page = page;
  told.count = count;
  told.picture = picture;
  told.stop = 0;
  lua_pushvalue(L, kCaller);
  lua_pushlightuserdata(L, &told);
  if (lua_pcall(L, 1, 0, 0) != 0) {
    lua_replace(L, kRaised);
    call->raised = 1;
    return 1;
  }
  return told.stop;
}

/* Runs under lua_pcall: the chunk becomes a string, which may raise. */
static int CallWrite(lua_State *L) {
  Chunk *chunk = (Chunk *)lua_touserdata(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushlstring(L, (const char *)chunk->bytes, chunk->size);
  lua_call(L, 1, 2);
  chunk->refused = lua_type(L, -2) == LUA_TBOOLEAN && !lua_toboolean(L, -2);
  if (chunk->refused) {
    const char *why = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "the write function refused";
    strncpy(chunk->reason, why, sizeof chunk->reason - 1);
    chunk->reason[sizeof chunk->reason - 1] = '\0';
  }
  return 0;
}

/* The document's next bytes to the destination function: false (and a
 * reason) fails the call with that reason, an error stops it and is raised
 * again once the writer is done. */
static const char *WriteChunk(void *data, const void *bytes, size_t size) {
  Call *call = (Call *)data;
  lua_State *L = call->L;
  Chunk *chunk = &call->chunk;
  chunk->bytes = bytes;
  chunk->size = size;
  chunk->refused = 0;
  if (Interrupted(call)) return "interrupted";
  lua_pushvalue(L, kWriter);
  lua_pushlightuserdata(L, chunk);
  if (lua_pcall(L, 1, 0, 0) != 0) {
    lua_replace(L, kRaised);
    call->raised = 1;
    return "the write function raised an error";
  }
  return chunk->refused ? chunk->reason : NULL;
}

/* The warnings go where the command's do: one line each on standard error. */
static void Warning(void *data, const char *text) {
  (void)data;
  fprintf(stderr, "toxps: warning: %s\n", text);
}

/* A failure's kind as a word a program can compare, as io.open gives errno. */
static const char *KindName(const toxps_error *error) {
  switch (error ? toxps_error_kind_of(error) : TOXPS_ERROR_MEMORY) {
    case TOXPS_ERROR_SOURCE: return "source";
    case TOXPS_ERROR_DESTINATION: return "destination";
    case TOXPS_ERROR_STOPPED: return "stopped";
    case TOXPS_ERROR_MEMORY: return "memory";
    default: return "system";
  }
}

static int Write(lua_State *L) {
  int streamed = lua_isfunction(L, kDestination);
  const char *destination = streamed ? NULL : luaL_checkstring(L, kDestination);
  size_t count;
  const char **names;
  size_t i;
  Held *held;
  Call call;
  toxps_events events = {NULL, NULL, NULL, Warning};
  int failed;
  if (!streamed && !WholeName(L, kDestination)) ArgumentError(L, kDestination, "the name holds a zero byte");
  luaL_checktype(L, kPictures, LUA_TTABLE);
  if (!lua_isnoneornil(L, kOptions)) luaL_checktype(L, kOptions, LUA_TTABLE);
  lua_settop(L, kOptions);
  lua_newtable(L);  /* kStaged */
  lua_newtable(L);  /* kSettings */
  lua_pushnil(L);   /* kProgress */
  lua_pushnil(L);   /* kRaised */
  held = (Held *)lua_newuserdata(L, sizeof(Held)); /* kHeld */
  held->options = NULL;
  held->error = NULL;
  luaL_getmetatable(L, HELD_TYPE);
  lua_setmetatable(L, kHeld);
  count = StagePictures(L);
  StageOptions(L);
  held->options = toxps_options_new();
  if (!held->options) return luaL_error(L, "not enough memory");
  ApplyOptions(L, held);
  lua_settop(L, kHeld);
  lua_pushvalue(L, kProgress);
  lua_pushcclosure(L, CallProgress, 1); /* kCaller */
  if (streamed) {
    lua_pushvalue(L, kDestination);
    lua_pushcclosure(L, CallWrite, 1);
  } else {
    lua_pushnil(L);
  } /* kWriter */
  names = (const char **)lua_newuserdata(L, (count ? count : 1) * sizeof *names);
  for (i = 0; i < count; i++) {
    lua_rawgeti(L, kStaged, (int)i + 1);
    names[i] = lua_tostring(L, -1);  /* kept alive by kStaged */
    lua_pop(L, 1);
  }
  luaL_checkstack(L, kCallSlots, "no room for the progress function");
  call.L = L;
  call.raised = 0;
  events.data = &call;
  call.progress = !lua_isnil(L, kProgress);
  call.hook = lua_gethook(L);
  call.mask = lua_gethookmask(L);
  events.planned = Planned;
  events.written = Progress;
  failed = streamed ? toxps_write_to(WriteChunk, &call, names, count, held->options, &events, &held->error)
                    : toxps_write(destination, names, count, held->options, &events, &held->error);
  if (call.raised) {
    lua_pushvalue(L, kRaised);
    return lua_error(L);
  }
  if (!failed) {
    lua_pushboolean(L, 1);
    return 1;
  }
  if (held->error && toxps_error_kind_of(held->error) == TOXPS_ERROR_USAGE)
    return ArgumentError(L, kOptions, toxps_error_text(held->error));  /* the options together */
  lua_pushnil(L);
  lua_pushstring(L, held->error ? toxps_error_text(held->error) : "not enough memory");
  lua_pushstring(L, KindName(held->error));
  return 3;
}

static const luaL_Reg kFunctions[] = {
  {"write", Write},
  {NULL, NULL}
};

MODULE_EXPORT int luaopen_toxps(lua_State *L) {
  luaL_newmetatable(L, HELD_TYPE);
  lua_pushcfunction(L, HeldGc);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
  luaL_register(L, "toxps", kFunctions);
  lua_pushstring(L, toxps_version());
  lua_setfield(L, -2, "version");
  return 1;
}
