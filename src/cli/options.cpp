#include "cli/options.h"

#include "xps/media.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

std::string Lower(std::string text) {
  for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Quoted(const std::string &text) { return "'" + text + "'"; }

// Units of 1/96 inch in one unit, as an exact fraction: 25.4 mm must give
// 96, not 95.99999.
struct Unit {
  const char *name;
  unsigned num, den;
};
const Unit kUnits[] = {
  {"mm", 480, 127}, {"cm", 4800, 127}, {"in", 96, 1}, {"pt", 4, 3}, {"px", 1, 1},
};
const char kUnitNames[] = "mm, cm, in, pt or px";

const Unit *FindUnit(const std::string &name) {
  for (const Unit &u : kUnits)
    if (name == u.name) return &u;
  return nullptr;
}

enum class Number { kOk, kBad, kTooLarge };

// A plain decimal ("12", "8.5", ".5"): its whole part, and its fraction as
// digits over a power of ten.
struct Decimal {
  uint64_t whole = 0, fraction = 0, scale = 1;
};

// Whole parts past 10^7 exceed kMaxLength in every unit; more than 12
// decimals are refused rather than cut, which could change the rounding.
// Both bounds keep every product in ToUnits within 64 bits.
Number ParseDecimal(const std::string &text, Decimal *d) {
  *d = Decimal();
  bool point = false, any = false;
  int decimals = 0;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return Number::kBad;
    any = true;
    if (point) {
      if (++decimals > 12) return Number::kBad;
      d->fraction = d->fraction * 10 + unsigned(c - '0');
      d->scale *= 10;
    } else if ((d->whole = d->whole * 10 + unsigned(c - '0')) > 10000000) {
      return Number::kTooLarge;
    }
  }
  return any ? Number::kOk : Number::kBad;
}

// `number` in `unit`, rounded down to whole units of 1/96 inch: the whole
// part's units, then what its remainder and the fraction add together.
Number ToUnits(const std::string &number, const Unit &unit, int32_t *units) {
  Decimal d;
  Number parsed = ParseDecimal(number, &d);
  if (parsed != Number::kOk) return parsed;
  uint64_t whole = d.whole * unit.num;
  uint64_t value = whole / unit.den + ((whole % unit.den) * d.scale + d.fraction * unit.num) /
                                          (d.scale * unit.den);
  if (value > uint64_t(kMaxLength)) return Number::kTooLarge;
  *units = int32_t(value);
  return Number::kOk;
}

std::string TooLarge(const char *what, const std::string &text) {
  return std::string(what) + " " + Quoted(text) + " is too large (at most " +
         std::to_string(kMaxLength) + " px)";
}

// Splits "12.5mm" into its number and its (lower-case) unit.
void SplitUnit(const std::string &text, std::string *number, std::string *unit) {
  size_t end = 0;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
    end++;
  *number = text.substr(0, end);
  *unit = Lower(text.substr(end));
}

const char kLandscape[] = "-landscape";

// "WxHunit": both sides in the one unit, which a page size must name (a
// bare "210x297" is more likely millimetres forgotten than pixels).
bool ParseCustomSize(const std::string &text, PageSize *size, std::string *why) {
  const std::string bad = "bad page size " + Quoted(text) +
                          ": use a name (A4, Letter, ...), WxH with a unit (" + kUnitNames +
                          ") or 'picture'";
  size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return *why = bad, false;
  std::string width = text.substr(0, x), height, unitName;
  SplitUnit(text.substr(x + 1), &height, &unitName);
  const Unit *unit = FindUnit(unitName);
  if (width.empty() || height.empty() || !unit) return *why = bad, false;
  Number w = ToUnits(width, *unit, &size->width), h = ToUnits(height, *unit, &size->height);
  if (w == Number::kBad || h == Number::kBad) return *why = bad, false;
  if (w == Number::kTooLarge || h == Number::kTooLarge)
    return *why = TooLarge("page size", text) + " a side", false;
  if (size->width < 1 || size->height < 1)
    return *why = "page size " + Quoted(text) + " has a side under 1 px", false;
  size->perPicture = false;
  size->keyword.clear();
  return true;
}

}  // namespace

bool ParseLength(const std::string &text, int32_t *units, std::string *why) {
  std::string number, unitName;
  SplitUnit(text, &number, &unitName);
  const Unit *unit = FindUnit(unitName.empty() ? "px" : unitName);
  Number n = unit ? ToUnits(number, *unit, units) : Number::kBad;
  if (n == Number::kTooLarge) return *why = TooLarge("length", text), false;
  if (n == Number::kBad)
    return *why = "bad length " + Quoted(text) + ": use a number of " + kUnitNames +
                  " (a bare number is px)", false;
  return true;
}

bool ParsePageSize(const std::string &text, PageSize *size, std::string *why) {
  std::string name = Lower(text);
  if (name == "picture") {
    *size = PageSize();
    size->perPicture = true;
    return true;
  }
  bool landscape = name.size() > std::strlen(kLandscape) &&
                   name.compare(name.size() - std::strlen(kLandscape), std::string::npos, kLandscape) == 0;
  if (landscape) name.resize(name.size() - std::strlen(kLandscape));
  if (const Media *media = FindMediaByName(name)) {  // the writer's own table of paper
    *size = PageSize();
    size->width = MicronsToUnits(media->width);
    size->height = MicronsToUnits(media->height);
    if (landscape) std::swap(size->width, size->height);
    size->keyword = media->keyword;
    return true;
  }
  if (landscape)
    return *why = "bad page size " + Quoted(text) + ": '-landscape' follows a name such as A4", false;
  return ParseCustomSize(text, size, why);
}

bool ParseResolution(const std::string &text, int32_t *x, int32_t *y, std::string *why) {
  size_t split = text.find_first_of("xX");
  std::string first = text.substr(0, split);
  std::string second = split == std::string::npos ? first : text.substr(split + 1);
  int32_t values[2];
  const std::string *parts[2] = {&first, &second};
  for (int i = 0; i < 2; i++) {
    const std::string &part = *parts[i];
    bool digits = !part.empty() && part.size() <= 5 &&
                  part.find_first_not_of("0123456789") == std::string::npos;
    values[i] = digits ? int32_t(std::stol(part)) : 0;
    if (values[i] < 1 || values[i] > 65535)
      return *why = "bad resolution " + Quoted(text) +
                    ": use N or NxM dots per inch, whole numbers from 1 to 65535", false;
  }
  *x = values[0];
  *y = values[1];
  return true;
}

namespace {

// Strict UTF-8 without the characters XML 1.0 cannot carry (controls other
// than tab and line ends, U+FFFE, U+FFFF): a property reaches the package as
// XML text.
bool IsDocumentText(const std::string &text) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
  const unsigned char *end = p + text.size();
  while (p < end) {
    unsigned c = *p++;
    int more = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
             : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    if (more < 0 || end - p < more) return false;
    unsigned code = more == 0 ? c : c & (0x3F >> more);
    for (int i = 0; i < more; i++) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = code << 6 | (p[i] & 0x3F);
    }
    p += more;
    const unsigned kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if ((code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xFFFE ||
        code == 0xFFFF)
      return false;
  }
  return true;
}

typedef bool (*Apply)(Invocation &, const std::string &value, std::string *why);

struct OptionEntry {
  const char *name;  // the long form, without "--"
  char letter;       // the short form, or 0
  bool takesValue;
  Apply apply;
};

bool SetOutput(Invocation &inv, const std::string &value, std::string *why) {
  if (value.empty()) return *why = "the destination name is empty", false;
  inv.output = value;
  return true;
}

bool SetPageSize(Invocation &inv, const std::string &value, std::string *why) {
  PageSize size;
  if (!ParsePageSize(value, &size, why)) return false;
  XpsOptions &o = inv.options;
  o.pagePerPicture = size.perPicture;
  o.mediaKeyword = size.keyword;
  if (!size.perPicture) o.pageWidth = size.width, o.pageHeight = size.height;
  return true;
}

bool SetMargin(Invocation &inv, const std::string &value, std::string *why) {
  return ParseLength(value, &inv.options.margin, why);
}

bool SetFit(Invocation &inv, const std::string &value, std::string *why) {
  std::string mode = Lower(value);
  if (mode == "into") inv.options.fit = FitMode::kInto;
  else if (mode == "shrink") inv.options.fit = FitMode::kShrink;
  else return *why = "bad fit " + Quoted(value) + ": use 'into' or 'shrink'", false;
  return true;
}

bool SetDpi(Invocation &inv, const std::string &value, std::string *why) {
  return ParseResolution(value, &inv.options.dpiX, &inv.options.dpiY, why);
}

template <std::string XpsOptions::*field>
bool SetText(Invocation &inv, const std::string &value, std::string *why) {
  if (!IsDocumentText(value))
    return *why = "property text " + Quoted(value) +
                  " is not UTF-8 or holds a control character", false;
  inv.options.*field = value;
  return true;
}

bool SetList(Invocation &inv, const std::string &value, std::string *why) {
  if (value.empty()) return *why = "the list name is empty", false;
  inv.fromFile = true;
  inv.listFile = value;
  return true;
}

bool SetAutoOrient(Invocation &inv, const std::string &, std::string *) {
  return inv.options.autoOrient = true;
}
bool SetForce(Invocation &inv, const std::string &, std::string *) { return inv.force = true; }
// The later of -q and -v counts, as with every repeated option.
bool SetQuiet(Invocation &inv, const std::string &, std::string *) {
  inv.verbose = false;
  return inv.quiet = true;
}
bool SetVerbose(Invocation &inv, const std::string &, std::string *) {
  inv.quiet = false;
  return inv.verbose = true;
}
bool SetHelp(Invocation &inv, const std::string &, std::string *) {
  inv.action = Action::kHelp;
  return true;
}
bool SetVersion(Invocation &inv, const std::string &, std::string *) {
  inv.action = Action::kVersion;
  return true;
}

const OptionEntry kOptions[] = {
  {"output", 'o', true, SetOutput},
  {"from-file", 0, true, SetList},
  {"pagesize", 0, true, SetPageSize},
  {"margin", 0, true, SetMargin},
  {"fit", 0, true, SetFit},
  {"auto-orient", 0, false, SetAutoOrient},
  {"dpi", 0, true, SetDpi},
  {"title", 0, true, SetText<&XpsOptions::title>},
  {"author", 0, true, SetText<&XpsOptions::author>},
  {"subject", 0, true, SetText<&XpsOptions::subject>},
  {"keywords", 0, true, SetText<&XpsOptions::keywords>},
  {"force", 0, false, SetForce},
  {"quiet", 'q', false, SetQuiet},
  {"verbose", 'v', false, SetVerbose},
  {"help", 'h', false, SetHelp},
  {"version", 0, false, SetVersion},
};

const OptionEntry *FindLong(const std::string &name) {
  for (const OptionEntry &o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

const OptionEntry *FindShort(char letter) {
  for (const OptionEntry &o : kOptions)
    if (letter == o.letter) return &o;
  return nullptr;
}

// One option at argv[*i], with its value from the same word ("--fit=into",
// "-oFILE") or the next one; *i is left on the last word used.
bool ParseOption(int argc, const char *const *argv, int *i, Invocation *inv, std::string *why) {
  const std::string word = argv[*i];
  const OptionEntry *option;
  std::string shown, value;
  bool inlineValue;
  if (word.compare(0, 2, "--") == 0) {
    size_t eq = word.find('=');
    shown = word.substr(0, eq);
    option = FindLong(shown.substr(2));
    inlineValue = eq != std::string::npos;
    if (inlineValue) value = word.substr(eq + 1);
  } else {
    shown = word.substr(0, 2);
    option = FindShort(word[1]);
    inlineValue = word.size() > 2;
    if (inlineValue) value = word.substr(2);
    if (option && !option->takesValue && inlineValue) option = nullptr;  // "-qv" is not two options
    if (!option) shown = word;
  }
  if (!option) return *why = "unknown option '" + shown + "'", false;
  if (!option->takesValue && inlineValue) return *why = "option '" + shown + "' takes no value", false;
  if (option->takesValue && !inlineValue) {
    if (*i + 1 >= argc) return *why = "option '" + shown + "' needs a value", false;
    value = argv[++*i];
  }
  return option->apply(*inv, value, why);
}

// What only the whole command line can tell.
bool CheckWhole(const Invocation &inv, std::string *why) {
  if (inv.output.empty())
    return *why = "no destination: name it with -o FILE (or -o - for standard output)", false;
  if (inv.fromFile && !inv.pictures.empty())
    return *why = "give pictures or --from-file, not both", false;
  if (!inv.fromFile && inv.pictures.empty()) return *why = "no pictures given", false;
  for (const std::string &picture : inv.pictures)
    if (picture == "-")
      return *why = "a picture can't be read from standard input: name it (./- for a file "
                    "called '-'), or give a list with --from-file -", false;
  const XpsOptions &o = inv.options;
  if (!o.pagePerPicture && (int64_t(o.margin) * 2 >= o.pageWidth || int64_t(o.margin) * 2 >= o.pageHeight))
    return *why = "a margin of " + std::to_string(o.margin) + " px leaves no room on a " +
                  std::to_string(o.pageWidth) + " x " + std::to_string(o.pageHeight) + " px page",
           false;
  return true;
}

}  // namespace

bool ParseArguments(int argc, const char *const *argv, Invocation *inv, std::string *why) {
  *inv = Invocation();
  bool options = true;
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    if (options && std::strcmp(word, "--") == 0) {
      options = false;
    } else if (options && word[0] == '-' && word[1] != '\0') {
      if (!ParseOption(argc, argv, &i, inv, why)) return false;
      if (inv->action != Action::kConvert) return true;
    } else {
      inv->pictures.push_back(word);
    }
  }
  return CheckWhole(*inv, why);
}
