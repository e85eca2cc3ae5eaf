// The writer's settings by name, as every front end takes them: the command's
// long options, the Lua module's option table, the C API's setter and the
// Python module's keyword arguments all go through this one table and its
// value parsers (page sizes, lengths, resolutions, texts, thread counts).
// Nothing here touches a file or prints.
#ifndef TOXPS_SETTINGS_SETTINGS_H
#define TOXPS_SETTINGS_SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "writer/writer.h"

// The largest page side or margin accepted is kMaxLength (xps/xps.h).

// The most columns or rows of pictures a page may hold.
const int kMaxCells = 100;

// The most helper threads a caller may ask for.
const int kMaxThreads = 1024;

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

// What a call chooses: the document's options, the call's threads and the
// document's time.
struct WriterSettings {
  XpsOptions options;
  int threads = XpsContext::kDefaultThreads;
  // Given as an option; unset, a front end takes SOURCE_DATE_EPOCH
  // (TimeFromEnvironment).
  DocumentTime time;
  // Named by the caller: a page of its picture's size has no margin or fit,
  // and has its picture's orientation, so those are refused rather than
  // ignored there.
  bool marginGiven = false, fitGiven = false;
  // The margin as given, and twice its exact length rounded up to whole
  // units: what the two margins take of a side, which must leave some of it.
  std::string marginText;
  int64_t bothMargins = 0;
  // A gap is the space between a layout's pictures: given without a layout
  // of several, it is refused as a margin is for a page of its picture's size.
  bool gapGiven = false;
};

// What the command and every binding start from: the writer's options, but
// a picture named twice, or two files of the same bytes, stored once, and a
// JPEG's resolution stated in JFIF where libgxps would read another (the
// plug-in's one part per page, and its files as they are, are its own rule).
WriterSettings ProgramDefaults();

// How a front end hands a setting's value over. Every value is text in the
// end (the command line's form); a binding turns its own numbers into text
// and its booleans into "true" or "false".
enum class SettingKind {
  kText,   // a text, or a number taken as its decimal text ("10" for a margin)
  kFlag,   // "true" or "false"; on the command line the option alone is true
  kCount,  // a whole number
};

// One row of the table, with everything told about it: `toxps --help` and
// the Python docstring are made from these; man/toxps.1, man/toxps.3 and
// the README list the same names and kinds (option_docs_test checks them).
struct Setting {
  const char *name;  // the command's long option without "--": "pagesize", "auto-orient"
  SettingKind kind;
  bool (*apply)(WriterSettings &settings, const std::string &value, std::string *why);
  const char *value;      // what the help calls the value ("SIZE"); null for a flag
  const char *byDefault;  // the value when not given, as shown; null where none is shown
  const char *help;       // one sentence, lower case, no full stop
};

extern const Setting kSettings[];
extern const size_t kSettingCount;

// The row's help line with its default: "space round the picture; ... (default 10px)".
std::string SettingHelp(const Setting &setting);

// By name; '_' may stand for '-' ("auto_orient"), as keyword arguments
// cannot hold a '-'. Null when there is no such setting.
const Setting *FindSetting(const std::string &name);

// Sets `name` to `value`: false with a one-line reason for an unknown name or
// a bad value, leaving `settings` as they were.
bool ApplySetting(WriterSettings &settings, const std::string &name, const std::string &value,
                  std::string *why);

// SOURCE_DATE_EPOCH as the document's time when no time was given: what
// every front end does before it writes. False with the variable's slip.
bool TimeFromEnvironment(WriterSettings &settings, std::string *why);

// What only all the settings together can tell (a margin that leaves no room
// on the page); checked once all are set.
bool CheckSettings(const WriterSettings &settings, std::string *why);

#endif
