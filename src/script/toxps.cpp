// The plug-in's entry and the script function ToXPS(destination, sources).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include "platform/interrupt.h"
#include "script/script.h"

#define TOXPS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum Outcome { kNoSources, kNoDestination, kWritten, kFailed };

// Whether the accepted names of the table on top (its values up to the
// first that is no string or number, in lua_next's order) hold a number,
// which only a conversion that may raise makes a name.
bool NamesHoldANumber(lua_State *L) {
  bool number = false;
  lua_pushnil(L);                           /* ... sources nil */
  while (lua_next(L, -2)) {                 /* ... sources key value */
    int type = lua_type(L, -1);
    lua_pop(L, 1);                          /* ... sources key */
    if (type == LUA_TNUMBER) number = true;
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
      lua_pop(L, 1);                        /* ... sources */
      break;
    }
  }
  return number;
}

// Copies the accepted names of the sources table (top) into a plain list
// that replaces it, when a number among them must become its text, and
// turns a numeric destination into its text. Every conversion that can
// raise a memory error happens here, where no C++ object is alive, so that
// the reading below cannot raise at all. Names that are all strings
// already are read from the caller's table: a copy would be 16 bytes a name
// and more as it doubles.
void StageArguments(lua_State *L) {
  int table = lua_gettop(L);
  if (table == 0 || lua_type(L, -1) != LUA_TTABLE) return;
  if (!NamesHoldANumber(L)) {
    if (table > 1 && lua_isstring(L, -2)) lua_tolstring(L, -2, NULL);
    return;
  }
  int n = 0;
  lua_createtable(L, int(lua_objlen(L, table)), 0);  /* ... sources staged */
  lua_pushnil(L);                           /* ... sources staged nil */
  while (lua_next(L, table)) {              /* ... sources staged key value */
    if (!lua_isstring(L, -1)) {
      lua_pop(L, 2);                        /* ... sources staged */
      break;
    }
    lua_tolstring(L, -1, NULL);             /* the copy, never the key */
    lua_rawseti(L, table + 1, ++n);         /* ... sources staged key */
  }
  lua_replace(L, table);                    /* ... staged */
  if (table > 1 && lua_isstring(L, -2)) lua_tolstring(L, -2, NULL);
}

// The whole text: a zero byte inside a name is refused by the writer, never
// taken as its end (that would write or read another file).
std::string TopText(lua_State *L) {
  size_t length = 0;
  const char *text = lua_tolstring(L, -1, &length);
  return std::string(text, length);
}

// One line on standard error, every byte of `text`: a name may hold a zero
// byte, which must not end the line where %s would. Allocates nothing, so
// it can tell of a failure for want of memory.
void PrintLine(const char *head, const char *text, size_t size, const char *tail = "") {
  std::fputs(head, stderr);
  std::fwrite(text, 1, size, stderr);
  std::fputs(tail, stderr);
  std::fputc('\n', stderr);
}

void PrintLine(const char *head, const std::string &text, const char *tail = "") {
  PrintLine(head, text.data(), text.size(), tail);
}

// What scripts have always seen on standard error while a call runs: the line
// for a source that cannot be opened and the JPEG library's lines as it
// prints them. The writer's own warnings are not among them.
class StderrEvents : public XpsEvents {
 public:
  void Planned(size_t, size_t, const std::string &) override {}
  void Written(size_t, size_t, const std::string &, uint64_t) override {}
  void Note(const XpsNote &note) override {
    switch (note.kind) {
      case XpsNote::Kind::kCannotOpen: PrintLine("Error: can't open '", note.text, "'"); break;
      case XpsNote::Kind::kLibraryWarning:
      case XpsNote::Kind::kLibraryError: PrintLine("", note.text); break;
      case XpsNote::Kind::kWarning:
      case XpsNote::Kind::kSizedOnlyWithJfif:
      case XpsNote::Kind::kStoredDecoded: break;
    }
  }
};

// The host's cleanup record, when it left one this build can use. Looked up
// before any C++ object lives: a lookup may raise a memory error.
platform::CleanupRecord *HostCleanup(lua_State *L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kCleanupRegistryKey);
  void *found = lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : NULL;
  lua_pop(L, 1);
  platform::CleanupRecord *record = static_cast<platform::CleanupRecord *>(found);
  return record && platform::Usable(*record) ? record : NULL;
}

struct Text {
  const char *data;
  size_t size;
};

// Leaves the reason on the stack as the error of a protected call, where a
// memory error is caught as well: either way one string stands on the stack
// (the reason, or Lua's own "not enough memory"), and no jump passes a frame
// that holds C++ objects.
int RaiseReason(lua_State *L) {
  const Text *reason = static_cast<const Text *>(lua_touserdata(L, 1));
  lua_pushlstring(L, reason->data, reason->size);
  return lua_error(L);
}

void PushReason(lua_State *L, const char *data, size_t size) {
  Text reason = {data, size};
  lua_cpcall(L, RaiseReason, &reason);
}

// kFailed leaves its reason on the top of the stack.
Outcome Export(lua_State *L, platform::CleanupRecord *cleanup) {
  SourceList sources;
  if (!ReadSourceList(L, sources)) return kNoSources;
  if (lua_gettop(L) == 0 || !lua_isstring(L, -1)) return kNoDestination;
  std::string destination = TopText(L);
  lua_pop(L, 1);
  XpsError error;
  StderrEvents events;
  XpsContext context;
  context.events = &events;
  context.cleanup = cleanup;
  std::string why;
  bool written = DocumentTimeFromEnvironment(&context.time, &why) &&
                 WriteXpsPackage(destination, sources, XpsOptions(), context, &error);
  if (written) return kWritten;
  std::string reason = why.empty() ? error.Text() : why;
  PrintLine("toxps: ", reason);  // the one place a failure is told
  PushReason(L, reason.data(), reason.size());
  return kFailed;
}

// The call's arguments gone and the reason in their place, as Export leaves them.
void Failed(lua_State *L, int base, const char *reason) {
  PrintLine("toxps: ", reason, std::strlen(reason));
  lua_settop(L, base > 0 ? base - 1 : 0);
  PushReason(L, reason, std::strlen(reason));
}

// No exception may reach Lua: out of memory or a failed name conversion
// fails the call like any other fault.
Outcome ExportGuarded(lua_State *L, platform::CleanupRecord *cleanup) {
  int base = lua_gettop(L);
  try {
    return Export(L, cleanup);
  } catch (const std::bad_alloc &) {
    Failed(L, base, "out of memory");
  } catch (const std::exception &e) {
    Failed(L, base, e.what());
  } catch (...) {
    Failed(L, base, "unexpected failure");
  }
  return kFailed;
}

// One result when written, as always; on failure false and the reason, which
// a caller that takes one value never sees.
int ToXPS(lua_State *L) {
  platform::CleanupRecord *cleanup = HostCleanup(L);
  StageArguments(L);
  switch (ExportGuarded(L, cleanup)) {
    case kNoSources:
      lua_pushboolean(L, 0);
      lua_pushliteral(L, "no sources");
      NotifyFailReason(L, "ToXPS", "no sources");
      return 2;
    case kNoDestination:
      lua_pushboolean(L, 0);
      lua_pushliteral(L, "no destination");
      NotifyFailReason(L, "ToXPS", "no destination");
      return 2;
    case kWritten:
      lua_pushboolean(L, 1);
      NotifyOk(L, "ToXPS");
      return 1;
    case kFailed:
      lua_pushboolean(L, 0);
      lua_insert(L, -2);  // below the reason
      NotifyFail(L, "ToXPS");
      return 2;
  }
  return 0;
}

}  // namespace

bool ReadSourceList(lua_State *L, SourceList &list) {
  list.clear();
  if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TTABLE) {
    if (lua_gettop(L) > 0) lua_pop(L, 1);
    return false;
  }
  lua_pushnil(L);                           /* ... table nil */
  while (lua_next(L, -2)) {                 /* ... table key value */
    if (!lua_isstring(L, -1)) {
      lua_pop(L, 3);                        /* ... */
      return true;
    }
    list.push_back(TopText(L));
    lua_pop(L, 1);                          /* ... table key */
  }
  lua_pop(L, 1);                            /* ... */
  return true;
}

TOXPS_EXPORT int register_in_engine(lua_State *L) {
  lua_pushcclosure(L, ToXPS, 0);
  lua_setfield(L, LUA_GLOBALSINDEX, "ToXPS");
  std::cout << "registered - XPS plug-in" << std::endl;
  return 0;
}
