#include "cli/options.h"

#include <cstring>

#include "platform/utf.h"

namespace {

typedef bool (*Apply)(Invocation &, const std::string &value, std::string *why);

struct OptionEntry {
  const char *name;  // the long form, without "--"
  char letter;       // the short form, or 0
  bool takesValue;
  Apply apply;
  const char *value;  // what the help calls the value, or null
  const char *help;
  bool beforeSettings;  // what is written and read is told first in the help
};

bool SetOutput(Invocation &inv, const std::string &value, std::string *why) {
  if (value.empty()) return *why = "the destination name is empty", false;
  inv.output = value;
  return true;
}

bool SetList(Invocation &inv, const std::string &value, std::string *why) {
  if (value.empty()) return *why = "the list name is empty", false;
  inv.fromFile = true;
  inv.listFile = value;
  return true;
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
  {"output", 'o', true, SetOutput, "FILE", "the document to write; '-' writes it to standard output", true},
  {"from-file", 0, true, SetList, "LIST",
   "read the pictures from LIST, one name per line ('-' reads standard input)", true},
  {"force", 0, false, SetForce, nullptr, "replace a destination that is a picture of a kind toxps reads", false},
  {"quiet", 'q', false, SetQuiet, nullptr, "no warnings", false},
  {"verbose", 'v', false, SetVerbose, nullptr, "a line per page", false},
  {"help", 'h', false, SetHelp, nullptr, "this text", false},
  {"version", 0, false, SetVersion, nullptr, "the version", false},
};

// "  -o, --output FILE    the document ...": the option in 23 columns (a
// longer one on a line of its own), the help wrapped within 79.
void HelpLine(std::string *out, char letter, const std::string &option, const std::string &help) {
  const size_t kColumn = 23, kWidth = 79;
  std::string line = letter ? std::string("  -") + letter + ", " : std::string(6, ' ');
  line += option;
  if (line.size() + 1 > kColumn) *out += line + "\n", line.clear();
  line.resize(kColumn, ' ');
  size_t at = 0, used = 0;
  while (at < help.size()) {
    size_t end = help.find(' ', at);
    if (end == std::string::npos) end = help.size();
    std::string word = help.substr(at, end - at);
    if (used > 0 && line.size() + 1 + word.size() > kWidth) {
      *out += line + "\n";
      line.assign(kColumn, ' ');
      used = 0;
    }
    line += (used++ ? " " : "") + word;
    at = end + 1;
  }
  *out += line + "\n";
}

// An option of the command's own, or one of the writer's settings, which
// take the same names on the command line as everywhere else.
struct Found {
  const OptionEntry *own = nullptr;
  const Setting *setting = nullptr;
  explicit operator bool() const { return own || setting; }
  bool TakesValue() const { return own ? own->takesValue : setting->kind != SettingKind::kFlag; }
  // A setting's flag is true alone, and may be given its value too
  // ("--store-once=false"), as a binding gives it.
  bool TakesInlineValue() const { return setting && setting->kind == SettingKind::kFlag; }
  // An option alone (a flag) is given "true".
  bool Apply(Invocation &inv, const std::string &value, std::string *why) const {
    return own ? own->apply(inv, value, why) : setting->apply(inv.settings, value, why);
  }
};

Found FindLong(const std::string &name) {
  Found found;
  for (const OptionEntry &o : kOptions)
    if (name == o.name) found.own = &o;
  const Setting *setting = FindSetting(name);
  if (setting && name == setting->name) found.setting = setting;  // no '_' for '-' here
  return found;
}

Found FindShort(char letter) {
  Found found;
  for (const OptionEntry &o : kOptions)
    if (letter == o.letter) found.own = &o;
  return found;
}

bool NeedsValue(const std::string &shown, std::string *why) {
  return *why = "option " + ShownName(shown) + " needs a value", false;
}

// "--name", "--name=value" or "--name value"; *i is left on the last word used.
bool ParseLong(int argc, const char *const *argv, int *i, Invocation *inv, std::string *why) {
  const std::string word = argv[*i];
  size_t eq = word.find('=');
  const std::string shown = word.substr(0, eq);
  Found option = FindLong(shown.substr(2));
  if (!option) return *why = "unknown option " + ShownName(shown), false;
  bool inlineValue = eq != std::string::npos;
  if (!option.TakesValue() && inlineValue && !option.TakesInlineValue())
    return *why = "option " + ShownName(shown) + " takes no value", false;
  if (inlineValue) return option.Apply(*inv, word.substr(eq + 1), why);
  if (!option.TakesValue()) return option.Apply(*inv, "true", why);
  if (*i + 1 >= argc) return NeedsValue(shown, why);
  return option.Apply(*inv, argv[++*i], why);
}

// Letters the way getopt takes them: flags may share a word ("-qv"), and the
// first that takes a value takes the rest of the word ("-oFILE", "-qoFILE")
// or else the next word.
bool ParseShort(int argc, const char *const *argv, int *i, Invocation *inv, std::string *why) {
  const std::string word = argv[*i];
  for (size_t k = 1; k < word.size(); k++) {
    const std::string shown = std::string("-") + word[k];
    Found option = FindShort(word[k]);
    if (!option)
      return *why = "unknown option " + ShownName(shown) + (word.size() > 2 ? " in " + ShownName(word) : ""),
             false;
    if (!option.TakesValue()) {
      if (!option.Apply(*inv, "true", why)) return false;
      continue;
    }
    if (k + 1 < word.size()) return option.Apply(*inv, word.substr(k + 1), why);
    if (*i + 1 >= argc) return NeedsValue(shown, why);
    return option.Apply(*inv, argv[++*i], why);
  }
  return true;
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
  return CheckSettings(inv.settings, why);
}

}  // namespace

std::string OptionsHelp() {
  std::string out;
  auto own = [&](bool before) {
    for (const OptionEntry &o : kOptions)
      if (o.beforeSettings == before)
        HelpLine(&out, o.letter, std::string("--") + o.name + (o.value ? std::string(" ") + o.value : ""),
                 o.help);
  };
  own(true);
  for (size_t i = 0; i < kSettingCount; i++) {
    const Setting &s = kSettings[i];
    // A flag that is on by default is told by how to turn it off.
    std::string option = std::string("--") + s.name +
                         (s.value ? std::string(" ") + s.value
                          : s.byDefault && std::strcmp(s.byDefault, "true") == 0 ? "[=false]" : "");
    HelpLine(&out, 0, option, SettingHelp(s));
  }
  own(false);
  return out + "  --                   ends the options\n";
}

bool ParseArguments(int argc, const char *const *argv, Invocation *inv, std::string *why) {
  *inv = Invocation();
  inv->settings = ProgramDefaults();
  bool options = true;
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    if (options && std::strcmp(word, "--") == 0) {
      options = false;
    } else if (options && word[0] == '-' && word[1] != '\0') {
      bool parsed = word[1] == '-' ? ParseLong(argc, argv, &i, inv, why)
                                   : ParseShort(argc, argv, &i, inv, why);
      if (!parsed) return false;
      if (inv->action != Action::kConvert) return true;
    } else {
      inv->pictures.push_back(word);
    }
  }
  return CheckWhole(*inv, why);
}
