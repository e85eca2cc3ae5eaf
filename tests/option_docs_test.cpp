// The settings table is described once, in its rows; the manuals and the
// README name its options by hand, so they are held to the table here: every
// row in toxps(1)'s OPTIONS with a value or as a flag as its kind says, and
// toxps(3)'s and the README's lists by kind naming exactly the table's rows.
// A row added without its documentation fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/options.h"
#include "settings/settings.h"

namespace {

std::string ReadSource(const std::string &path) {
  std::ifstream in(std::string(TOXPS_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const char *KindWord(SettingKind kind) {
  switch (kind) {
    case SettingKind::kText: return "texts";
    case SettingKind::kFlag: return "flags";
    case SettingKind::kCount: return "whole numbers";
  }
  return "?";
}

// Whether toxps --help, made from the command's own table and the settings',
// lists --name: the option, then its value, its "[=false]" or the help.
bool InHelp(const std::string &name) {
  static const std::string help = OptionsHelp();
  std::string option = "--" + name;
  for (size_t at = help.find(option); at != std::string::npos; at = help.find(option, at + 1)) {
    char next = at + option.size() < help.size() ? help[at + option.size()] : '\n';
    if (next == ' ' || next == '[' || next == '\n') return true;
  }
  return false;
}

std::string Underscored(std::string name) {
  for (char &c : name)
    if (c == '-') c = '_';
  return name;
}

// kind word -> names, from the table.
std::map<std::string, std::set<std::string>> TableByKind() {
  std::map<std::string, std::set<std::string>> kinds;
  for (size_t i = 0; i < kSettingCount; i++)
    kinds[KindWord(kSettings[i].kind)].insert(Underscored(kSettings[i].name));
  return kinds;
}

// The lines "texts: a b c", "flags: ...", "whole numbers: ..." of a list by kind.
std::map<std::string, std::set<std::string>> ListedByKind(const std::string &text) {
  std::map<std::string, std::set<std::string>> kinds;
  std::istringstream lines(text);
  std::string line;
  static const std::regex kLine("^ *(texts|flags|whole numbers): +(.*)$");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) continue;
    std::istringstream names(m[2].str());
    std::string name;
    while (names >> name) kinds[m[1].str()].insert(name);
  }
  return kinds;
}

TEST(OptionDocs, EveryRowHasItsHelp) {
  for (size_t i = 0; i < kSettingCount; i++) {
    const Setting &s = kSettings[i];
    EXPECT_TRUE(s.help && *s.help) << s.name << " has no help line";
    EXPECT_EQ(s.value == nullptr, s.kind == SettingKind::kFlag) << s.name << ": a value name is for values";
    EXPECT_NE(OptionsHelp().find(std::string("--") + s.name), std::string::npos) << s.name;
  }
}

TEST(OptionDocs, TheListsByKindAreTheTables) {
  for (const char *file : {"man/toxps.3", "README.md"})
    EXPECT_EQ(ListedByKind(ReadSource(file)), TableByKind()) << file << "'s options by kind";
}

// In toxps(1) each entry of OPTIONS is a .TP with the option on its next
// line: ".BI \-\-margin " LENGTH"", ".B \-\-outline", ".BR \-\-jfif [ =false ]".
TEST(OptionDocs, TheCommandsManualDescribesEveryRowByItsKind) {
  std::string man = ReadSource("man/toxps.1");
  size_t from = man.find("\n.SH OPTIONS"), to = man.find("\n.SH ", from + 1);
  ASSERT_NE(from, std::string::npos);
  std::istringstream lines(man.substr(from, to - from));
  std::map<std::string, bool> described;  // name -> takes a value
  std::string line, previous;
  static const std::regex kOption("--([a-z][a-z-]*)(.*)$");
  while (std::getline(lines, line)) {
    if (previous == ".TP") {
      std::string plain = std::regex_replace(line, std::regex(R"(\\-)"), "-");
      plain = std::regex_replace(plain, std::regex(R"(\\f[RIPB]|"|\[ *=false *\]|=false)"), "");
      std::smatch m;
      if (std::regex_search(plain, m, kOption))
        described[m[1].str()] = m[2].str().find_first_not_of(" ,") != std::string::npos;
    }
    previous = line;
  }
  for (size_t i = 0; i < kSettingCount; i++) {
    const Setting &s = kSettings[i];
    auto found = described.find(s.name);
    if (found == described.end()) {
      ADD_FAILURE() << "toxps(1) has no entry for --" << s.name;
      continue;
    }
    EXPECT_EQ(found->second, s.kind != SettingKind::kFlag) << "--" << s.name << "'s value in toxps(1)";
  }
  for (const auto &entry : described)
    EXPECT_TRUE(InHelp(entry.first))
        << "toxps(1) describes --" << entry.first << ", which is no option";
}

}  // namespace
