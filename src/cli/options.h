// The command line of toxps: the values it takes (page sizes, lengths,
// resolutions) and the whole argument list, turned into the writer's options.
// Nothing here touches a file.
#ifndef TOXPS_CLI_OPTIONS_H
#define TOXPS_CLI_OPTIONS_H

#include <cstdint>
#include <string>

#include "xps/xps.h"

// The largest page side or margin the program accepts, in 1/96 inch
// (about 26 metres): far beyond any medium, yet small enough that no reader
// or layout arithmetic meets a number it cannot hold.
const int32_t kMaxLength = 100000;

struct PageSize {
  int32_t width = 0, height = 0;  // 1/96 inch; unused when perPicture
  bool perPicture = false;
  std::string keyword;            // Print Schema media keyword, or empty
};

// "A4", "letter-landscape", "210x297mm", "8.5x11in", "picture", ... Names,
// suffix and units in any case; sides rounded down to whole units.
bool ParsePageSize(const std::string &text, PageSize *size, std::string *why);

// A number with a unit (mm, cm, in, pt, px), or a bare number of px; rounded
// down to whole units of 1/96 inch, 0 to kMaxLength.
bool ParseLength(const std::string &text, int32_t *units, std::string *why);

// "300" or "300x600": positive whole dots per inch, at most 65535 each.
bool ParseResolution(const std::string &text, int32_t *x, int32_t *y, std::string *why);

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
  XpsOptions options;       // events left for the caller
};

// Parses argv[1..argc-1]. False with a one-line reason on a usage error.
// The pictures of a list file are read later (picture_list.h); the checks
// that need the files themselves are in destination.h.
bool ParseArguments(int argc, const char *const *argv, Invocation *invocation, std::string *why);

#endif
