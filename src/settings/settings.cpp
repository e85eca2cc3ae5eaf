/*
 * Turns pairs of option name and text into a checked WriterSettings. ApplySetting finds the name
 * in kSettings and calls that row's setter, which parses the text, stores the result and answers
 * false with a message in `why` when the text is refused. Setters judge one value each; rules that
 * span several options wait for CheckSettings, which therefore has to run after the last
 * ApplySetting. Lengths end up as whole units of 1/96 inch, computed in integers throughout. Flags
 * such as marginGiven record that the user named an option, even with its default value.
 */
#include "settings/settings.h"

#include "platform/utf.h"
#include "xps/media.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

std::string Lower(std::string text) {
  // The cast is needed because std::tolower is undefined for negative values, which a plain char
  // can hold for bytes past 127.
  for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Messages here that repeat the user's text pass it through this function.
std::string Quoted(const std::string &text) { return ShownName(text); }

// Units of 1/96 inch in one unit, as an exact fraction: 25.4 mm must give
// 96, not 95.99999.
struct Unit {
  const char *name;
  unsigned num, den;
};
// An inch is 25.4 mm, so a millimetre is 96 / 25.4 = 480/127 units. Names are lower case, as
// SplitUnit delivers them.
const Unit kUnits[] = {
  {"mm", 480, 127}, {"cm", 4800, 127}, {"in", 96, 1}, {"pt", 4, 3}, {"px", 1, 1},
};
// Part of the error messages; a unit added to kUnits has to be added here by hand.
const char kUnitNames[] = "mm, cm, in, pt or px";

// Null for an unknown or empty name. Callers that accept a bare number ask for "px" themselves.
const Unit *FindUnit(const std::string &name) {
  for (const Unit &u : kUnits)
    if (name == u.name) return &u;
  return nullptr;
}

// kTooLarge is kept apart from kBad so that the message can state the limit instead of explaining
// the syntax.
enum class Number { kOk, kBad, kTooLarge };

// A plain decimal ("12", "8.5", ".5"): its whole part, and its fraction as
// digits over a power of ten.
struct Decimal {
  // "8.5" becomes whole 8, fraction 5, scale 10; without decimals the scale stays 1, so the
  // fraction adds nothing.
  uint64_t whole = 0, fraction = 0, scale = 1;
};

// Whole parts past 10^7 exceed kMaxLength in every unit; more than 12
// decimals are refused rather than cut, which could change the rounding.
// Both bounds keep every product in ToUnits within 64 bits.
Number ParseDecimal(const std::string &text, Decimal *d) {
  *d = Decimal();
  // `any` records that a digit was seen: it refuses "" and "." while ".5" and "12." pass.
  bool point = false, any = false;
  int decimals = 0;
  for (char c : text) {
    // A second point does not match here and falls through to the digit test, which refuses it.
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

// `times` the `number` in `unit`, in whole units of 1/96 inch rounded down
// or up: the whole part's units, then what its remainder and the fraction
// add together.
Number Scaled(const std::string &number, const Unit &unit, unsigned times, bool up,
              uint64_t *value) {
  Decimal d;
  Number parsed = ParseDecimal(number, &d);
  if (parsed != Number::kOk) return parsed;
  // 25.4mm once: num is 480 and whole is 25 * 480 = 12000, which is 94 * 127 with 62 left over.
  uint64_t num = uint64_t(unit.num) * times, whole = d.whole * num;
  // Both parts are brought over the common denominator `below`. For 25.4mm, rest is 62 * 10 + 4 *
  // 480 = 2540 and below is 1270, so 2 more units join the 94 and give exactly 96.
  uint64_t rest = (whole % unit.den) * d.scale + d.fraction * num, below = d.scale * unit.den;
  *value = whole / unit.den + rest / below + (up && rest % below != 0);
  return Number::kOk;
}

// `number` in `unit`, rounded down to whole units of 1/96 inch.
Number ToUnits(const std::string &number, const Unit &unit, int32_t *units) {
  uint64_t value;
  Number n = Scaled(number, unit, 1, false, &value);
  if (n != Number::kOk) return n;
  // Compared in 64 bits, before the value is narrowed to int32_t. On any failure *units keeps its
  // old value.
  if (value > uint64_t(kMaxLength)) return Number::kTooLarge;
  *units = int32_t(value);
  return Number::kOk;
}

// `what` names the kind of value; the limit is given in px whatever unit the user wrote.
std::string TooLarge(const char *what, const std::string &text) {
  return std::string(what) + " " + Quoted(text) + " is too large (at most " +
         std::to_string(kMaxLength) + " px)";
}

// Splits "12.5mm" into its number and its (lower-case) unit.
void SplitUnit(const std::string &text, std::string *number, std::string *unit) {
  // Only separates; whether the digits and points form a number is left to ParseDecimal. A sign or
  // a space is no part of the number, so "-5px" yields an empty number and "10 mm" the unit " mm",
  // and both are refused later.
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
  // Built first because three of the exits below share it.
  const std::string bad = "bad page size " + Quoted(text) +
                          ": use a name (A4, Letter, ...), WxH with a unit (" + kUnitNames +
                          ") or 'picture'";
  // The first x separates the sides, so the x of a final "px" does no harm: "800x600px" splits
  // after 800. A unit on the width as well, as in "210mmx297mm", leaves letters in the width,
  // which ParseDecimal refuses.
  size_t x = text.find_first_of("xX");
  // The comma form used throughout: the message is assigned first, then false is returned. `why`
  // must therefore not be null.
  if (x == std::string::npos) return *why = bad, false;
  std::string width = text.substr(0, x), height, unitName;
  SplitUnit(text.substr(x + 1), &height, &unitName);
  const Unit *unit = FindUnit(unitName);
  // Has to come before *unit is read below; null covers both a missing unit and an unknown one.
  if (width.empty() || height.empty() || !unit) return *why = bad, false;
  // Writes straight into *size, so a refused text can leave it half changed. SetPageSize passes a
  // local for that reason to matter nowhere else.
  Number w = ToUnits(width, *unit, &size->width), h = ToUnits(height, *unit, &size->height);
  // Bad syntax on either side is reported ahead of a side that is too large.
  if (w == Number::kBad || h == Number::kBad) return *why = bad, false;
  if (w == Number::kTooLarge || h == Number::kTooLarge)
    return *why = TooLarge("page size", text) + " a side", false;
  // Rounding down can give 0: 0.1mm is 480/1270 of a unit.
  if (size->width < 1 || size->height < 1)
    return *why = "page size " + Quoted(text) + " has a side under 1 px", false;
  // The caller's PageSize may hold an earlier result, so the fields of the other two forms are
  // reset.
  size->perPicture = false;
  size->keyword.clear();
  return true;
}

}  // namespace

// Zero is a valid length. *units is written only on success.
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

// Tries 'picture', then a paper name, then WxH. Names match in any case, but the later steps get
// the original text so that messages show it as typed.
bool ParsePageSize(const std::string &text, PageSize *size, std::string *why) {
  std::string name = Lower(text);
  if (name == "picture") {
    *size = PageSize();
    size->perPicture = true;
    return true;
  }
  // The strict > also keeps the unsigned subtraction from wrapping on short texts, and a bare
  // "-landscape" does not count as a suffix without a name.
  bool landscape = name.size() > std::strlen(kLandscape) &&
                   name.compare(name.size() - std::strlen(kLandscape), std::string::npos, kLandscape) == 0;
  if (landscape) name.resize(name.size() - std::strlen(kLandscape));
  if (const Media *media = FindMediaByName(name)) {  // the writer's own table of paper
    *size = PageSize();
    size->width = MicronsToUnits(media->width);
    size->height = MicronsToUnits(media->height);
    // Only the sides change places; the keyword stays that of the paper.
    if (landscape) std::swap(size->width, size->height);
    size->keyword = media->keyword;
    return true;
  }
  // Reached by "210x297mm-landscape", for instance: a custom size states its orientation through
  // the order of its sides.
  if (landscape)
    return *why = "bad page size " + Quoted(text) + ": '-landscape' follows a name such as A4", false;
  return ParseCustomSize(text, size, why);
}

bool ParseResolution(const std::string &text, int32_t *x, int32_t *y, std::string *why) {
  // Without an x, split is npos and `first` takes the whole text, so "300" means 300 both ways.
  // "300x" has an empty second part and is refused.
  size_t split = text.find_first_of("xX");
  std::string first = text.substr(0, split);
  std::string second = split == std::string::npos ? first : text.substr(split + 1);
  int32_t values[2];
  const std::string *parts[2] = {&first, &second};
  for (int i = 0; i < 2; i++) {
    const std::string &part = *parts[i];
    // Digits only, and at most five of them, so std::stol cannot throw and its result fits
    // int32_t.
    bool digits = !part.empty() && part.size() <= 5 &&
                  part.find_first_not_of("0123456789") == std::string::npos;
    // 0 stands for "no number" and is caught by the range test; so is 99999, which has five digits
    // but exceeds 65535.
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
// XML text. U+FFFE and U+FFFF are single UTF-16 units, never halves of a
// pair.
bool IsDocumentText(const std::string &text) {
  WideString units;
  if (!utf::DecodeStrict(text, &units)) return false;
  // Surrogate halves pass this test, since strict decoding leaves them only as valid pairs.
  for (char16_t u : units)
    if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF) return false;
  return true;
}

bool SetPageSize(WriterSettings &s, const std::string &value, std::string *why) {
  PageSize size;
  if (!ParsePageSize(value, &size, why)) return false;
  XpsOptions &o = s.options;
  o.pagePerPicture = size.perPicture;
  o.mediaKeyword = size.keyword;
  // With 'picture' the old sides stay in place; CheckSettings does not measure against them in
  // that mode.
  if (!size.perPicture) o.pageWidth = size.width, o.pageHeight = size.height;
  return true;
}

// The margin is laid out in whole units, rounded down; whether the two of
// them leave the page any room is told by their exact length, so that one
// of exactly half the page (105mm on A4) is not taken for a page of 1 px.
bool SetMargin(WriterSettings &s, const std::string &value, std::string *why) {
  int32_t margin;
  // Success here guarantees a known unit and a readable number, so the *FindUnit and the unchecked
  // Scaled below cannot fail.
  if (!ParseLength(value, &margin, why)) return false;
  std::string number, unitName;
  SplitUnit(value, &number, &unitName);
  uint64_t both;
  // Doubled before rounding, and rounded up: 105mm gives 100800/127, so 794. Doubling the rounded
  // margin of 396 would give 792, which seems to fit a 793 px wide page.
  Scaled(number, *FindUnit(unitName.empty() ? "px" : unitName), 2, true, &both);
  s.options.margin = margin;
  s.marginText = value;
  s.bothMargins = int64_t(both);
  return s.marginGiven = true;
}

bool SetFit(WriterSettings &s, const std::string &value, std::string *why) {
  static const struct {
    const char *name;
    FitMode mode;
  } kModes[] = {{"into", FitMode::kInto},   {"shrink", FitMode::kShrink}, {"fill", FitMode::kFill},
                {"exact", FitMode::kExact}, {"enlarge", FitMode::kEnlarge}};
  // Modes match in any case, unlike the true and false of ParseFlag.
  std::string mode = Lower(value);
  for (const auto &m : kModes)
    if (mode == m.name) return s.options.fit = m.mode, s.fitGiven = true;
  return *why = "bad fit " + Quoted(value) + ": use 'into', 'shrink', 'fill', 'exact' or 'enlarge'",
         false;
}

// Writing directly into the options is fine, as ParseResolution stores nothing until both numbers
// have passed.
bool SetDpi(WriterSettings &s, const std::string &value, std::string *why) {
  return ParseResolution(value, &s.options.dpiX, &s.options.dpiY, why);
}

// Exactly "true" or "false"; "True" or "1" is refused and *flag keeps its value.
bool ParseFlag(const char *name, const std::string &value, bool *flag, std::string *why) {
  if (value == "true" || value == "false") return *flag = value == "true", true;
  return *why = std::string("bad ") + name + " " + Quoted(value) + ": use true or false", false;
}

bool SetAutoOrient(WriterSettings &s, const std::string &value, std::string *why) {
  return ParseFlag("auto-orient", value, &s.options.autoOrient, why);
}

// The four properties take the same text; the message names which, as the
// other settings' do.
const char kTitle[] = "title", kAuthor[] = "author", kSubject[] = "subject", kKeywords[] = "keywords";

// The member pointer selects the option to fill. The name must be a named array such as kTitle,
// because a string literal cannot be a template argument.
template <std::string XpsOptions::*field, const char *name>
bool SetText(WriterSettings &s, const std::string &value, std::string *why) {
  if (!IsDocumentText(value))
    return *why = std::string("bad ") + name + " " + Quoted(value) +
                  ": not UTF-8, or a control character other than tab, line feed "
                  "and carriage return", false;
  s.options.*field = value;
  return true;
}

bool SetThreads(WriterSettings &s, const std::string &value, std::string *why) {
  bool digits = !value.empty() && value.size() <= 4 &&
                value.find_first_not_of("0123456789") == std::string::npos;
  // -1 marks a bad number here, since 0 is a valid answer meaning no helper threads. The limit of
  // four digits keeps std::stoi from overflowing.
  int threads = digits ? std::stoi(value) : -1;
  if (threads < 0 || threads > kMaxThreads)
    return *why = "bad threads " + Quoted(value) + ": use a whole number from 0 (none) to " +
                  std::to_string(kMaxThreads), false;
  s.threads = threads;
  return true;
}

// "CxR": columns by rows of pictures a page, each from 1 to kMaxCells.
bool SetLayout(WriterSettings &s, const std::string &value, std::string *why) {
  // Lowering does not change the length, so the position also holds in `value`.
  size_t x = Lower(value).find('x');
  // Returns 0 for anything but one to three digits, which the range test below refuses.
  auto count = [](const std::string &t) {
    bool digits = !t.empty() && t.size() <= 3 && t.find_first_not_of("0123456789") == std::string::npos;
    return digits ? std::stoi(t) : 0;
  };
  // npos needs its own test: npos + 1 wraps to 0, and the rows would be read from the whole text.
  int columns = x == std::string::npos ? 0 : count(value.substr(0, x));
  int rows = x == std::string::npos ? 0 : count(value.substr(x + 1));
  if (columns < 1 || rows < 1 || columns > kMaxCells || rows > kMaxCells)
    return *why = "bad layout " + Quoted(value) + ": use columns x rows, e.g. 2x2, each 1 to " +
                  std::to_string(kMaxCells), false;
  s.options.columns = columns, s.options.rows = rows;
  return true;
}

bool SetGap(WriterSettings &s, const std::string &value, std::string *why) {
  // gapGiven is set only once the length has parsed.
  return ParseLength(value, &s.options.gap, why) && (s.gapGiven = true);
}

bool SetRotate(WriterSettings &s, const std::string &value, std::string *why) {
  // Comparing the text itself refuses forms such as "090" or "+90" and leaves std::stoi nothing it
  // could fail on.
  if (value != "0" && value != "90" && value != "180" && value != "270")
    return *why = "bad rotate " + Quoted(value) + ": use 0, 90, 180 or 270", false;
  s.options.rotate = std::stoi(value);
  return true;
}

bool SetExifOrientation(WriterSettings &s, const std::string &value, std::string *why) {
  std::string mode = Lower(value);
  if (mode == "apply") s.options.exifOrientation = true;
  else if (mode == "ignore") s.options.exifOrientation = false;
  else return *why = "bad exif-orientation " + Quoted(value) + ": use 'apply' or 'ignore'", false;
  return true;
}

bool SetOutline(WriterSettings &s, const std::string &value, std::string *why) {
  return ParseFlag("outline", value, &s.options.outline, why);
}

bool SetJfif(WriterSettings &s, const std::string &value, std::string *why) {
  return ParseFlag("jfif", value, &s.options.jfif, why);
}

bool SetUnchangedOnly(WriterSettings &s, const std::string &value, std::string *why) {
  return ParseFlag("unchanged-only", value, &s.options.unchangedOnly, why);
}

bool SetStoreOnce(WriterSettings &s, const std::string &value, std::string *why) {
  return ParseFlag("store-once", value, &s.options.storeOnce, why);
}

bool SetTime(WriterSettings &s, const std::string &value, std::string *why) {
  // Parsed into a local so that a refused text leaves the settings' time alone.
  DocumentTime time;
  if (!ParseDocumentTime(value.c_str(), &time, why, "time")) return false;
  s.time = time;
  return true;
}

}  // namespace

// Names are written with dashes, the form FindSetting compares. The default texts feed SettingHelp
// and set nothing; a changed default needs the matching initial value changed too, here or in
// ProgramDefaults.
const Setting kSettings[] = {
  {"pagesize", SettingKind::kText, SetPageSize, "SIZE", "A4",
   "A3, A4, A5, B5, Letter, Legal, Tabloid, any of them with -landscape; WxH with a unit "
   "(210x297mm, 8.5x11in, 21x29.7cm, 612x792pt, 800x600px); or picture (each page the size of "
   "its picture)"},
  {"margin", SettingKind::kText, SetMargin, "LENGTH", "10px",
   "space round the picture; a number with mm, cm, in, pt or px, a bare number is px"},
  {"fit", SettingKind::kText, SetFit, "MODE", "into",
   "into: fill the space inside the margin; shrink: the picture's own size unless it does not "
   "fit; fill: cover the space, the rest cut off at the page; exact: stretched to the space; "
   "enlarge: the picture's own size, or fitted when it is smaller"},
  {"auto-orient", SettingKind::kFlag, SetAutoOrient, nullptr, nullptr,
   "a landscape page for a landscape picture"},
  {"dpi", SettingKind::kText, SetDpi, "N[xM]", nullptr,
   "take every picture as N (by M) dots per inch"},
  {kTitle, SettingKind::kText, SetText<&XpsOptions::title, kTitle>, "TEXT", nullptr,
   "the document's title"},
  {kAuthor, SettingKind::kText, SetText<&XpsOptions::author, kAuthor>, "TEXT", nullptr,
   "the document's author"},
  {kSubject, SettingKind::kText, SetText<&XpsOptions::subject, kSubject>, "TEXT", nullptr,
   "the document's subject"},
  {kKeywords, SettingKind::kText, SetText<&XpsOptions::keywords, kKeywords>, "TEXT", nullptr,
   "the document's keywords"},
  {"threads", SettingKind::kCount, SetThreads, "N", nullptr,
   "at most N helper threads (0: none); as many as pay off on this machine when not given"},
  {"layout", SettingKind::kText, SetLayout, "CxR", "1x1",
   "C columns by R rows of pictures a page (e.g. 2x2)"},
  {"gap", SettingKind::kText, SetGap, "LENGTH", "0",
   "space between the layout's cells (only with a layout)"},
  {"rotate", SettingKind::kCount, SetRotate, "DEGREES", "0",
   "turn every picture 90, 180 or 270 degrees clockwise"},
  {"exif-orientation", SettingKind::kText, SetExifOrientation, "apply|ignore", "apply",
   "ignore: show pictures as stored, whatever their Exif tag says"},
  {"outline", SettingKind::kFlag, SetOutline, nullptr, nullptr,
   "an outline entry per picture file, and per folder"},
  {"store-once", SettingKind::kFlag, SetStoreOnce, nullptr, "true",
   "store a picture named twice, or a copy, once; false: each apart"},
  {"jfif", SettingKind::kFlag, SetJfif, nullptr, "true",
   "state a JPEG's resolution found only in Exif, or otherwise in JFIF, in its JFIF segment, "
   "and a PNG's in its first pHYs, so that every reader shows it alike; false: every JPEG "
   "and PNG as it is"},
  {"unchanged-only", SettingKind::kFlag, SetUnchangedOnly, nullptr, nullptr,
   "refuse a picture that would not be stored as it is (or in a new container around its "
   "data): one that would be decoded and stored as PNG"},
  {"time", SettingKind::kCount, SetTime, "SECONDS", nullptr,
   "the document's time, seconds since 1970 (else SOURCE_DATE_EPOCH; unset, 1980-01-01 00:00)"},
};
const size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

// These two match the "true" defaults listed in kSettings. A plain XpsOptions(), such as ToXPS
// passes, does not go through here.
WriterSettings ProgramDefaults() {
  WriterSettings settings;
  settings.options.storeOnce = true;
  settings.options.jfif = true;
  return settings;
}

std::string SettingHelp(const Setting &s) {
  // Guards against a null help text, from which a std::string must not be built.
  std::string help = s.help ? s.help : "";
  if (s.byDefault) help += std::string(" (default ") + s.byDefault + ")";
  return help;
}

const Setting *FindSetting(const std::string &name) {
  // "auto_orient" thus finds "auto-orient"; letter case still has to match.
  std::string dashed = name;
  std::replace(dashed.begin(), dashed.end(), '_', '-');
  for (const Setting &s : kSettings)
    if (dashed == s.name) return &s;
  return nullptr;
}

// May be called repeatedly for one name; a later accepted value replaces the earlier one.
bool ApplySetting(WriterSettings &settings, const std::string &name, const std::string &value,
                  std::string *why) {
  const Setting *setting = FindSetting(name);
  if (!setting) return *why = "unknown option " + Quoted(name), false;
  return setting->apply(settings, value, why);
}

bool TimeFromEnvironment(WriterSettings &settings, std::string *why) {
  // A time already set wins, and the environment is then not read at all, so a malformed value
  // there cannot fail the call.
  return settings.time.set || DocumentTimeFromEnvironment(&settings.time, why);
}

bool CheckSettings(const WriterSettings &settings, std::string *why) {
  const XpsOptions &o = settings.options;
  // Names the first conflict in the order margin, fit, auto-orient. auto-orient is judged by its
  // value, so setting it to false is accepted with 'picture'.
  const char *useless = !o.pagePerPicture ? nullptr : settings.marginGiven ? "margin"
                        : settings.fitGiven ? "fit" : o.autoOrient ? "auto-orient" : nullptr;
  if (useless)
    return *why = std::string("'") + useless + "' has no use with page size 'picture': each page "
                  "is its picture's own size", false;
  const bool grid = o.columns * o.rows > 1;
  if (settings.gapGiven && !grid)
    return *why = "'gap' has no use without a layout of several pictures a page: it is the "
                  "space between them", false;
  // Must precede the room test below, which relies on a fixed page size.
  if (grid && o.pagePerPicture)
    return *why = "a layout of several pictures a page needs a page size, not 'picture'", false;
  if (grid && o.autoOrient)
    return *why = "--auto-orient turns a page for its one picture; with a layout, choose the "
                  "page's orientation with --pagesize", false;
  // Each cell needs at least 1 px after the margins and the gaps between cells. Three columns on
  // 100 px with margin 10 and gap 39 leave 100 - 20 - 78 = 2 and are refused; a gap of 38 leaves 4
  // and passes.
  if (grid && (int64_t(o.pageWidth) - 2 * o.margin - int64_t(o.columns - 1) * o.gap < o.columns ||
                    int64_t(o.pageHeight) - 2 * o.margin - int64_t(o.rows - 1) * o.gap < o.rows))
    return *why = "a layout of " + std::to_string(o.columns) + "x" + std::to_string(o.rows) +
                  " with a gap of " + std::to_string(o.gap) + " px leaves no room for its cells",
           false;
  // A margin the user gave is judged by its exact doubled length from SetMargin; otherwise the
  // whole-pixel value is doubled.
  const int64_t both = settings.marginGiven ? settings.bothMargins : int64_t(o.margin) * 2;
  const std::string margin = settings.marginGiven ? Quoted(settings.marginText)
                                                  : std::to_string(o.margin) + " px";
  // Equality is refused too, since it leaves a width or height of 0.
  if (!o.pagePerPicture && (both >= o.pageWidth || both >= o.pageHeight))
    return *why = "a margin of " + margin + " leaves no room on a " + std::to_string(o.pageWidth) +
                  " x " + std::to_string(o.pageHeight) + " px page",
           false;
  return true;
}
