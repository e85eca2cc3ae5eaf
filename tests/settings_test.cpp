// The settings table every front end goes through: names in both spellings,
// each kind's values, and refusals that leave the settings as they were.
#include <gtest/gtest.h>

#include "scoped_env.h"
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
    {"time", "1700000000", [](const WriterSettings &s) { return s.time.set && s.time.seconds == 1700000000; }},
    {"time", "0", [](const WriterSettings &s) { return s.time.set && s.time.seconds == 0; }},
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
    {"time", "-1", "time '-1' is not a number of seconds since 1970"},
    {"time", "1e9", "time '1e9' is not a number of seconds since 1970"},
  };
  for (const auto &c : cases) {
    WriterSettings settings;
    std::string why;
    EXPECT_FALSE(ApplySetting(settings, c.name, c.value, &why)) << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    EXPECT_EQ(settings.options.mediaKeyword, XpsOptions().mediaKeyword);
    EXPECT_EQ(settings.options.margin, XpsOptions().margin);
    EXPECT_EQ(settings.threads, int(XpsContext::kDefaultThreads));
    EXPECT_FALSE(settings.time.set);
  }
}

// The front ends' one rule for the time: the option when given, else
// SOURCE_DATE_EPOCH, whose slip is told by the variable's name.
TEST(Settings, TheTimeIsTheOptionsElseTheEnvironments) {
  const struct {
    const char *option, *variable;
    bool ok, set;
    int64_t seconds;
  } cases[] = {
      {nullptr, nullptr, true, false, 0},
      {nullptr, "1700000000", true, true, 1700000000},
      {"5", "1700000000", true, true, 5},
      {"5", "abc", true, true, 5},  // not read when the option is given
      {nullptr, "abc", false, false, 0},
  };
  for (const auto &c : cases) {
    ScopedEnv epoch{"SOURCE_DATE_EPOCH", c.variable};
    WriterSettings settings;
    std::string why;
    if (c.option) {
      ASSERT_TRUE(ApplySetting(settings, "time", c.option, &why)) << why;
    }
    EXPECT_EQ(TimeFromEnvironment(settings, &why), c.ok) << why;
    EXPECT_EQ(settings.time.set, c.set);
    EXPECT_EQ(settings.time.seconds, c.seconds);
    if (!c.ok) {
      EXPECT_EQ(why, "SOURCE_DATE_EPOCH 'abc' is not a number of seconds since 1970: use digits only");
    }
  }
}

// Measured before rounding: A4 is 793 px wide (210 mm rounded down), and a
// margin of half of it or more leaves nothing, though the margin rounded
// down would leave a pixel.
TEST(Settings, TheMarginMustLeaveRoomOnThePage) {
  const struct {
    const char *pagesize, *margin;
    bool room;
  } cases[] = {
      {"A4", "396", true},           {"A4", "397", false},
      {"A4", "105mm", false},        {"A4", "104.8mm", false},  // 396.09 px: 0.8 px left
      {"A4", "104.7mm", true},       {"A4", "396.5px", false},  // 395.72 px; half the width
      {"A4", "4.125in", true},       {"A4", "4.13in", false},   // 396 and 396.48 px
      {"A4-landscape", "396", true}, {"A4-landscape", "396.5", false},
      {"100x100px", "49.5", true},   {"100x100px", "49.51", false},
  };
  for (const auto &c : cases) {
    WriterSettings settings;
    std::string why;
    ASSERT_TRUE(ApplySetting(settings, "pagesize", c.pagesize, &why)) << why;
    ASSERT_TRUE(ApplySetting(settings, "margin", c.margin, &why)) << why;
    EXPECT_EQ(CheckSettings(settings, &why), c.room) << c.pagesize << ", " << c.margin;
    if (!c.room) {
      EXPECT_EQ(why.rfind(std::string("a margin of '") + c.margin + "' leaves no room on a ", 0), 0u)
          << why;
    }
  }
}

// A gap is the space between a layout's pictures, of no use without several.
TEST(Settings, AGapNeedsALayoutOfSeveralPictures) {
  const struct {
    std::vector<std::pair<const char *, const char *>> set;
    bool ok;
  } cases[] = {
      {{{"gap", "5mm"}}, false},
      {{{"gap", "0"}}, false},
      {{{"layout", "1x1"}, {"gap", "5mm"}}, false},
      {{{"gap", "5mm"}, {"layout", "2x1"}}, true},
      {{{"layout", "1x2"}}, true},
  };
  for (const auto &c : cases) {
    WriterSettings settings;
    std::string why;
    for (const auto &s : c.set) ASSERT_TRUE(ApplySetting(settings, s.first, s.second, &why)) << why;
    EXPECT_EQ(CheckSettings(settings, &why), c.ok) << why;
    if (!c.ok) { EXPECT_EQ(why.rfind("'gap' has no use without a layout of several pictures", 0), 0u) << why; }
  }
}

// The command and every binding state a JPEG's resolution in JFIF where
// libgxps would read another; the writer's own options (the plug-in's) keep
// the file as it is.
TEST(Settings, TheProgramsStateJfifByDefault) {
  EXPECT_TRUE(ProgramDefaults().options.jfif);
  EXPECT_FALSE(XpsOptions().jfif);
  WriterSettings settings = ProgramDefaults();
  std::string why;
  ASSERT_TRUE(ApplySetting(settings, "jfif", "false", &why)) << why;
  EXPECT_FALSE(settings.options.jfif);
}

}  // namespace
