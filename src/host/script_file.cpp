#include "host/script_file.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

// Plain data only: lua_load calls the reader inside Lua's protected parser,
// whose errors are longjmps.
struct ScriptReader {
  FILE *file;
  bool failed;
  bool extra_line;    // a "#!" line was skipped: a newline stands for it, so line numbers hold
  size_t start, end;  // the bytes of `buffer` not handed on yet
  char buffer[LUAL_BUFFERSIZE];
};

bool Fill(ScriptReader *reader) {
  size_t got = 0;
  if (reader->failed || !platform::ReadFromFile(reader->file, reader->buffer, sizeof reader->buffer, &got))
    return !(reader->failed = true);
  reader->start = 0, reader->end = got;
  return got > 0;
}

int Peek(ScriptReader *reader) {
  if (reader->start == reader->end && !Fill(reader)) return EOF;
  return static_cast<unsigned char>(reader->buffer[reader->start]);
}

const char *ReadPiece(lua_State *, void *data, size_t *size) {
  ScriptReader *reader = static_cast<ScriptReader *>(data);
  if (reader->extra_line) {
    reader->extra_line = false;
    *size = 1;
    return "\n";
  }
  if (reader->start == reader->end && !Fill(reader)) return NULL;
  *size = reader->end - reader->start;
  const char *piece = reader->buffer + reader->start;
  reader->start = reader->end;
  return piece;
}

// Replaces the chunk name at `name_index` with the message.
int FileError(lua_State *L, const char *what, int name_index) {
  char reason[256];
  std::snprintf(reason, sizeof reason, "%s", platform::ErrorText(platform::LastError()).c_str());
  const char *name = lua_tostring(L, name_index) + 1;
  lua_pushfstring(L, "cannot %s %s: %s", what, name, reason);
  lua_remove(L, name_index);
  return LUA_ERRFILE;
}

}  // namespace

// Read in binary mode, which takes a precompiled chunk as it is; Lua's lexer
// takes CR LF as one line end itself.
int LoadScriptFile(lua_State *L, const char *name) {
  int name_index = lua_gettop(L) + 1;
  ScriptReader reader;
  reader.failed = reader.extra_line = false;
  reader.start = reader.end = 0;
  if (name == NULL) {
    lua_pushliteral(L, "=stdin");
    reader.file = stdin;
  } else {
    lua_pushfstring(L, "@%s", name);
    reader.file = platform::OpenAnyForReading(name);
    if (!reader.file) return FileError(L, "open", name_index);
  }
  if (Peek(&reader) == '#') {  // a Unix executable's first line
    reader.extra_line = true;
    for (int c; (c = Peek(&reader)) != EOF;) {
      reader.start++;
      if (c == '\n') break;
    }
  }
  if (Peek(&reader) == LUA_SIGNATURE[0]) reader.extra_line = false;  // a precompiled chunk counts no lines
  int status = reader.failed ? LUA_ERRFILE : lua_load(L, ReadPiece, &reader, lua_tostring(L, -1));
  if (reader.failed) {
    lua_settop(L, name_index);  // what lua_load left is no answer
    status = FileError(L, "read", name_index);  // before the close, which may set another error
  } else {
    lua_remove(L, name_index);
  }
  if (name != NULL) std::fclose(reader.file);
  return status;
}
