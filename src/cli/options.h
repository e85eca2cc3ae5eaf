// The command line of toxps: the whole argument list, turned into the
// writer's settings (whose names and values are settings/settings.h's) and
// the command's own choices. Nothing here touches a file.
#ifndef TOXPS_CLI_OPTIONS_H
#define TOXPS_CLI_OPTIONS_H

#include <cstdint>
#include <string>

#include "settings/settings.h"

enum class Action { kConvert, kHelp, kVersion };

// Everything the command line asked for.
struct Invocation {
  Action action = Action::kConvert;
  std::string output;       // "-" is standard output
  SourceList pictures;      // as given on the command line
  std::string listFile;     // --from-file; "-" is standard input
  bool fromFile = false;
  bool force = false;       // replace a destination that is a picture
  bool quiet = false, verbose = false;
  WriterSettings settings;  // the document's options and the threads
};

// Parses argv[1..argc-1]. False with a one-line reason on a usage error.
// The pictures of a list file are read later (picture_list.h); the checks
// that need the files themselves are in destination.h.
bool ParseArguments(int argc, const char *const *argv, Invocation *invocation, std::string *why);

// The option lines of `toxps --help`: the command's own options and every
// setting of the table, each with its help and default.
std::string OptionsHelp();

#endif
