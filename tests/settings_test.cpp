// The settings table every front end goes through: names in both spellings,
// each kind's values, and refusals that leave the settings as they were.
#include <gtest/gtest.h>

#include "settings/settings.h"

namespace {

TEST(Settings, EveryNameReachesItsField) {
  const struct {
    const char *name, *value;
    bool (*check)(const WriterSettings &);
  } cases[] = {
    {"pagesize", "Letter", [](const WriterSettings &s) { return s.options.mediaKeyword == "NorthAmericaLetter"; }},
    {"margin", "1in", [](const WriterSettings &s) { return s.options.margin == 96; }},
    {"fit", "shrink", [](const WriterSettings &s) { return s.options.fit == FitMode::kShrink; }},
    {"auto-orient", "true", [](const WriterSettings &s) { return s.options.autoOrient; }},
    {"auto_orient", "true", [](const WriterSettings &s) { return s.options.autoOrient; }},
    {"dpi", "150x300", [](const WriterSettings &s) { return s.options.dpiX == 150 && s.options.dpiY == 300; }},
    {"title", "T", [](const WriterSettings &s) { return s.options.title == "T"; }},
    {"author", "A", [](const WriterSettings &s) { return s.options.author == "A"; }},
    {"subject", "S", [](const WriterSettings &s) { return s.options.subject == "S"; }},
    {"keywords", "K", [](const WriterSettings &s) { return s.options.keywords == "K"; }},
    {"threads", "0", [](const WriterSettings &s) { return s.threads == 0; }},
    {"threads", "1024", [](const WriterSettings &s) { return s.threads == 1024; }},
  };
  for (const auto &c : cases) {
    WriterSettings settings;
    std::string why;
    ASSERT_TRUE(ApplySetting(settings, c.name, c.value, &why)) << c.name << ": " << why;
    EXPECT_TRUE(c.check(settings)) << c.name << " = " << c.value;
  }
  WriterSettings flag;
  std::string why;
  ASSERT_TRUE(ApplySetting(flag, "auto-orient", "true", &why) && ApplySetting(flag, "auto-orient", "false", &why));
  EXPECT_FALSE(flag.options.autoOrient);
}

TEST(Settings, RefusalsNameTheValueAndChangeNothing) {
  const struct {
    const char *name, *value, *reason;
  } cases[] = {
    {"pagesiz", "A4", "unknown option 'pagesiz'"},
    {"output", "o.xps", "unknown option 'output'"},  // the command's own, not the writer's
    {"pagesize", "A9", "bad page size 'A9'"},
    {"margin", "2 furlongs", "bad length '2 furlongs'"},
    {"fit", "stretch", "bad fit 'stretch'"},
    {"auto-orient", "yes", "bad auto-orient 'yes': use true or false"},
    {"dpi", "0", "bad resolution '0'"},
    {"title", "a\x01", "control character"},
    {"threads", "-1", "bad threads '-1'"},
    {"threads", "1025", "bad threads '1025'"},
    {"threads", "2.5", "bad threads '2.5'"},
    {"threads", "", "bad threads ''"},
  };
  for (const auto &c : cases) {
    WriterSettings settings;
    std::string why;
    EXPECT_FALSE(ApplySetting(settings, c.name, c.value, &why)) << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    EXPECT_EQ(settings.options.mediaKeyword, XpsOptions().mediaKeyword);
    EXPECT_EQ(settings.options.margin, XpsOptions().margin);
    EXPECT_EQ(settings.threads, int(XpsContext::kDefaultThreads));
  }
}

TEST(Settings, TheMarginMustLeaveRoomOnThePage) {
  WriterSettings settings;
  std::string why;
  ASSERT_TRUE(ApplySetting(settings, "margin", "396", &why));
  EXPECT_TRUE(CheckSettings(settings, &why));
  ASSERT_TRUE(ApplySetting(settings, "margin", "397", &why));
  EXPECT_FALSE(CheckSettings(settings, &why));
  EXPECT_NE(why.find("leaves no room on a 793 x 1122 px page"), std::string::npos) << why;
}

}  // namespace
