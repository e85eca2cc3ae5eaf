// xpshost: a reference host for the plug-in. It owns a Lua 5.1 state with the
// standard libraries and a default CallBack, loads the plug-in, and runs
// scripts or a one-shot conversion.

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "host/bitmap_type.h"
#include "host/library.h"
#include "host/script_file.h"
#include "platform/arguments.h"
#include "platform/platform.h"
#include "platform/interrupt.h"
#include "platform/utf.h"
#include "script/script.h"
#include "xps/document_time.h"

namespace {

const char kUsage[] =
    "usage: xpshost [--plugin PATH] SCRIPT.lua [ARGS...]\n"
    "       xpshost [--plugin PATH] -e CHUNK [ARGS...]\n"
    "       xpshost [--plugin PATH] convert [--] OUT.xps IN.jpg...\n"
    "       xpshost --help | --version\n"
    "Runs Lua 5.1 code with ToXPS installed by the plug-in (by default the toxps.so\n"
    "beside this program, else ../lib/toxps/toxps.so from its folder).\n"
    "CallBack(text) writes text as a line on standard output; scripts may replace\n"
    "it. LoadBitmap(path) reads a JPEG, PNG, TIFF, GIF, BMP, WebP, PNM, HEIC, AVIF,\n"
    "JPEG 2000 or JPEG XL file into an LBitmapData object.\n"
    "Exit status: 0 done, 1 script error or failed conversion, 2 usage error or a\n"
    "plug-in that cannot be loaded. See xpshost(1).\n";

const char kConvertUsage[] =
    "usage: xpshost [--plugin PATH] convert [--] OUT.xps IN.jpg...\n"
    "Writes one XPS document with a page per picture, in the order given; OUT.xps\n"
    "is replaced only by a whole document. Arguments that start with '-' are\n"
    "options (--help) unless they follow '--'. Exit status: 0 written, 1 failed\n"
    "conversion, 2 usage error.\n";

typedef int (*RegisterFunction)(lua_State *);

#ifdef _WIN32
const char kPluginFile[] = "toxps.dll";
#else
const char kPluginFile[] = "toxps.so";
#endif

bool Exists(const std::string &path) {
  FILE *file = platform::OpenForReading(path);
  if (file) std::fclose(file);
  return file != NULL;
}

// A build tree keeps the plug-in beside the host; an installed host finds it
// in the plug-in's own folder of the prefix (bin/../lib/toxps/), out of the
// way of require, which finds the module of the same name. The first that
// exists is taken; with neither, the one beside, so that the error names it.
std::string DefaultPlugin() {
  const std::string folder = HostFolder();
  const std::string beside = folder + kPluginFile;
  const std::string installed = folder + TOXPS_INSTALLED_PLUGIN_DIR + kPluginFile;
  return !folder.empty() && !Exists(beside) && Exists(installed) ? installed : beside;
}

// What a SIGINT, SIGTERM or SIGHUP removes before the process ends: the
// plug-in records its temporary files here (platform/interrupt.h).
platform::CleanupRecord cleanup;

int DefaultCallBack(lua_State *L) {
  size_t length;
  const char *text = luaL_checklstring(L, 1, &length);
  std::fwrite(text, 1, length, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}


// A plug-in that cannot be loaded or lacks the export ends the host (2).
bool LoadPlugin(lua_State *L, const std::string &path) {
  void *library = OpenLibrary(path.c_str());
  if (!library) {
    std::fprintf(stderr, "xpshost: can't load the plug-in: %s\n", LibraryError().c_str());
    return false;
  }
  RegisterFunction entry = reinterpret_cast<RegisterFunction>(FindSymbol(library, "register_in_engine"));
  if (!entry) {
    std::fprintf(stderr, "xpshost: %s has no register_in_engine\n", ShownName(path).c_str());
    return false;
  }
  entry(L);
  return true;
}

int Traceback(lua_State *L) {
  const char *message = lua_tostring(L, 1);
  lua_getfield(L, LUA_GLOBALSINDEX, "debug");
  if (!lua_istable(L, -1)) return 1;
  lua_getfield(L, -1, "traceback");
  if (!lua_isfunction(L, -1)) return 1;
  lua_pushstring(L, message ? message : "(error object is not a string)");
  lua_pushinteger(L, 2);
  lua_call(L, 2, 1);
  return 1;
}

// Runs the function below `nargs` arguments; reports an error with its traceback.
int Call(lua_State *L, int nargs, int nresults) {
  int base = lua_gettop(L) - nargs;
  lua_pushcfunction(L, Traceback);
  lua_insert(L, base);
  int status = lua_pcall(L, nargs, nresults, base);
  lua_remove(L, base);
  if (status != 0) {
    std::fprintf(stderr, "xpshost: %s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  return status;
}

// arg[0] is the script, arg[1..] what follows it, as the stand-alone interpreter does.
// Lua guarantees only LUA_MINSTACK free slots: -1 when the stack cannot take
// every argument (and the table and the traceback function with them).
int PushArgs(lua_State *L, char **argv, int argc, int script) {
  if (!lua_checkstack(L, argc - script + 2)) {
    std::fputs("xpshost: too many arguments to script\n", stderr);
    return -1;
  }
  lua_createtable(L, argc - script - 1, script + 1);
  for (int i = 0; i < argc; i++) {
    lua_pushstring(L, argv[i]);
    lua_rawseti(L, -2, i - script);
  }
  lua_setfield(L, LUA_GLOBALSINDEX, "arg");
  for (int i = script + 1; i < argc; i++) lua_pushstring(L, argv[i]);
  return argc - script - 1;
}

int RunScript(lua_State *L, char **argv, int argc, int script) {
  const char *name = std::strcmp(argv[script], "-") == 0 ? NULL : argv[script];
  if (LoadScriptFile(L, name) != 0) {
    std::fprintf(stderr, "xpshost: %s\n", lua_tostring(L, -1));
    return 1;
  }
  int nargs = PushArgs(L, argv, argc, script);
  return nargs >= 0 && Call(L, nargs, 0) == 0 ? 0 : 1;
}

int RunChunk(lua_State *L, char **argv, int argc, int chunk) {
  if (luaL_loadbuffer(L, argv[chunk], std::strlen(argv[chunk]), "=(command line)") != 0) {
    std::fprintf(stderr, "xpshost: %s\n", lua_tostring(L, -1));
    return 1;
  }
  int nargs = PushArgs(L, argv, argc, chunk);
  return nargs >= 0 && Call(L, nargs, 0) == 0 ? 0 : 1;
}

int ConvertUsageError(const std::string &reason) {
  std::fprintf(stderr, "xpshost: convert: %s\n", reason.c_str());
  std::fputs(kConvertUsage, stderr);
  return 2;
}

// The destination and the pictures of convert: the arguments from `first`
// but the "--" that ends the options, read where they are (a list of their
// own would be 8 bytes a picture more).
struct ConvertNames {
  char **argv = nullptr;
  int first = 0, end = 0, dashes = -1;  // dashes: the "--" passed over, if any
  size_t size() const { return size_t(end - first - (dashes >= 0)); }
  bool empty() const { return size() == 0; }
  const char *operator[](size_t i) const {
    int at = first + int(i);
    return argv[dashes >= 0 && at >= dashes ? at + 1 : at];
  }
};

// The names of convert; -1 to go on, else the status to end with. An
// argument that looks like an option is never taken for a file name (a
// glob that matched nothing must not become the destination, nor --help a
// document).
int ConvertArguments(char **argv, int argc, int first, ConvertNames &names) {
  names = ConvertNames{argv, first, argc, -1};
  for (int i = first; i < argc && names.dashes < 0; i++) {
    if (std::strcmp(argv[i], "--") == 0) {
      names.dashes = i;
    } else if (argv[i][0] == '-') {
      if (std::strcmp(argv[i], "--help") != 0)
        return ConvertUsageError("unknown option " + ShownName(argv[i]));
      std::fputs(kConvertUsage, stdout);
      return 0;
    }
  }
  if (names.empty()) return ConvertUsageError("no document and no pictures named");
  if (names.size() == 1) return ConvertUsageError("no pictures for " + ShownName(names[0]));
  DocumentTime time;  // the plug-in reads it again; a slip in it is the caller's, told here as usage
  std::string why;
  if (!DocumentTimeFromEnvironment(&time, &why)) return ConvertUsageError(why);
  return -1;
}

// names[0] is the destination, the rest the pictures.
int Convert(lua_State *L, const ConvertNames &names) {
  lua_getfield(L, LUA_GLOBALSINDEX, "ToXPS");
  lua_pushstring(L, names[0]);
  lua_createtable(L, int(names.size() - 1), 0);
  for (size_t i = 1; i < names.size(); i++) {
    lua_pushstring(L, names[i]);
    lua_rawseti(L, -2, int(i));
  }
  if (Call(L, 2, 2) != 0) return 1;
  bool written = lua_toboolean(L, -2), told = lua_isstring(L, -1);
  lua_pop(L, 2);
  if (written) return 0;
  // The plug-in has printed the reason it gives; one that gives none may not have.
  if (!told) std::fprintf(stderr, "xpshost: no document written to %s\n", ShownName(names[0]).c_str());
  return 1;
}

// The libraries, the default CallBack and LoadBitmap. Run protected: an
// error in opening them (Lua 5.1's package library on Windows raises one for
// a program path of MAX_PATH characters or more, which its ANSI call cannot
// take) would otherwise end the process in Lua's panic.
int OpenState(lua_State *L) {
  luaL_openlibs(L);
  lua_pushcfunction(L, DefaultCallBack);
  lua_setfield(L, LUA_GLOBALSINDEX, "CallBack");
  RegisterBitmapType(L);  // LBitmapData and LoadBitmap(path)
  lua_pushlightuserdata(L, &cleanup);
  lua_setfield(L, LUA_REGISTRYINDEX, kCleanupRegistryKey);
  return 0;
}

// A state ready for scripts, or null with the reason told.
lua_State *NewState() {
  lua_State *L = luaL_newstate();
  if (!L) {
    std::fputs("xpshost: can't create a Lua state\n", stderr);
    return NULL;
  }
  if (lua_cpcall(L, OpenState, NULL) != 0) {
    const char *why = lua_tostring(L, -1);
    std::fprintf(stderr, "xpshost: can't open Lua's libraries: %s%s\n", why ? why : "(no message)",
                 why && std::strcmp(why, "unable to get ModuleFileName") == 0
                     ? " (Lua 5.1 takes a program path of at most 260 characters)"
                     : "");
    lua_close(L);
    return NULL;
  }
  return L;
}

int Run(lua_State *L, int argc, char **argv, int i) {
  if (std::strcmp(argv[i], "-e") == 0) {
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return RunChunk(L, argv, argc, i + 1);
  }
  return RunScript(L, argv, argc, i);
}

}  // namespace

int main(int argc, char **argv) {
  argv = platform::Utf8Arguments(argc, argv);
  std::string plugin = DefaultPlugin();
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (i < argc && std::strcmp(argv[i], "--version") == 0) {
    std::printf("xpshost %s (%s)\n", TOXPS_VERSION, LUA_RELEASE);
    return 0;
  }
  if (i + 1 < argc && std::strcmp(argv[i], "--plugin") == 0) {
    plugin = argv[i + 1];
    i += 2;
  }
  if (i >= argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  bool convert = std::strcmp(argv[i], "convert") == 0;
  ConvertNames names;
  if (convert) {  // before the plug-in, which would print its line first
    int status = ConvertArguments(argv, argc, i + 1, names);
    if (status >= 0) return status;
  }
  platform::CleanUpOnInterrupt(&cleanup);  // without it a signal leaves what a kill does
  lua_State *L = NewState();
  if (!L) return 2;
  int status = !LoadPlugin(L, plugin) ? 2 : convert ? Convert(L, names) : Run(L, argc, argv, i);
  lua_close(L);
  return status;
}
