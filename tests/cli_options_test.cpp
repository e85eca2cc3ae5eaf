// The command line's values and words as toxps reads them: page sizes and
// lengths in whole units of 1/96 inch, resolutions, and the argument list
// turned into the writer's options.
#include <gtest/gtest.h>

#include <vector>

#include "cli/options.h"

namespace {

// Checks how command-line text becomes settings, first one value at a time and then as whole
// argument lists. The value parsers return a bool, write their result through pointers and put a
// message in a string, so the tests look at all three. The command-line tests go through the Parse
// helper, which adds the program's name and hands back the outcome, the Invocation and the message
// together. Results are built afresh for each parse, so the tests share no state and can run in
// any order.
TEST(PageSizeText, NamedAndCustomSizesInUnits) {
  const struct {
    const char *text;
    int32_t width, height;
    const char *keyword;
  } cases[] = {
    {"A3", 1122, 1587, "ISOA3"},
    {"A3-landscape", 1587, 1122, "ISOA3"},
    {"A4", 793, 1122, "ISOA4"},
    {"a4-Landscape", 1122, 793, "ISOA4"},
    {"A5", 559, 793, "ISOA5"},
    {"A5-landscape", 793, 559, "ISOA5"},
    {"B5", 665, 944, "ISOB5Envelope"},
    {"b5-landscape", 944, 665, "ISOB5Envelope"},
    {"Letter", 816, 1056, "NorthAmericaLetter"},
    {"LETTER-LANDSCAPE", 1056, 816, "NorthAmericaLetter"},
    {"legal", 816, 1344, "NorthAmericaLegal"},
    {"Legal-landscape", 1344, 816, "NorthAmericaLegal"},
    {"Tabloid", 1056, 1632, "NorthAmericaTabloid"},
    {"tabloid-landscape", 1632, 1056, "NorthAmericaTabloid"},
    // Custom sizes carry no keyword, whatever paper they match.
    {"210x297mm", 793, 1122, ""},
    {"8.5x11in", 816, 1056, ""},
    {"21x29.7cm", 793, 1122, ""},
    {"612x792pt", 816, 1056, ""},
    {"800X600PX", 800, 600, ""},
    {"25.4x50.8mm", 96, 192, ""},    // exact: not 95 from a binary fraction
    {".5x1.in", 48, 96, ""},
    {"1x1mm", 3, 3, ""},             // 3.78, rounded down
    {"2.9x1pt", 3, 1, ""},           // 3.87 and 1.33, rounded down
    {"1x100000px", 1, 100000, ""},
  };
  // Sizes are in 1/96 inch and rounded down: A4 is 210 x 297 mm, 210 * 96 / 25.4 = 793.7 gives
  // 793, and 297 mm gives 1122 from 1122.5. The landscape rows swap the sides but keep the
  // keyword, which names the paper and not how it is turned.
  for (const auto &c : cases) {
    PageSize size;
    std::string why;
    // ASSERT leaves the test at the first refused text, so the checks below don't read a size that
    // was not filled in; the rows after it are then not run.
    ASSERT_TRUE(ParsePageSize(c.text, &size, &why)) << c.text << ": " << why;
    EXPECT_EQ(size.width, c.width) << c.text;
    EXPECT_EQ(size.height, c.height) << c.text;
    EXPECT_EQ(size.keyword, c.keyword) << c.text;
    EXPECT_FALSE(size.perPicture) << c.text;
  }
}

TEST(PageSizeText, DefaultIsTheWritersA4) {
  PageSize size;
  std::string why;
  // The parser's A4 and the defaults in XpsOptions are compared field by field, so a change to
  // only one of them fails here instead of making "--pagesize A4" differ from giving no page size.
  ASSERT_TRUE(ParsePageSize("A4", &size, &why));
  XpsOptions defaults;
  EXPECT_EQ(size.width, defaults.pageWidth);
  EXPECT_EQ(size.height, defaults.pageHeight);
  EXPECT_EQ(size.keyword, defaults.mediaKeyword);
}

// Width and height go unchecked, because a page of this kind takes its size from the picture
// placed on it.
TEST(PageSizeText, PictureSizedPages) {
  for (const char *text : {"picture", "Picture", "PICTURE"}) {
    PageSize size;
    std::string why;
    ASSERT_TRUE(ParsePageSize(text, &size, &why)) << text;
    EXPECT_TRUE(size.perPicture) << text;
    EXPECT_EQ(size.keyword, "") << text;
  }
}

TEST(PageSizeText, BadFormsAreRefusedWithTheTextNamed) {
  // Unlike a bare length, a custom size needs its unit, so "10x10" is refused. The limit is 100000
  // units a side: 1x100000px passes in the test above, while 26500 mm comes to 100157 and fails.
  const char *cases[] = {
    "", "A6", "A4-", "-landscape", "A4landscape", "picture-landscape", "210x297mm-landscape",
    "0x10mm", "10x0mm", "0.1x0.1px",                  // a side under one unit
    "10x", "x10mm", "10xmm", "axb", "10x10",          // no unit: millimetres forgotten?
    "-10x10mm", "10x-10mm", "10x10furlong", "10 x 10mm", "10x10 mm", "1e3x10mm",
    "10.5.5x10mm", "10,5x10mm", "10x10mmx", "10x10x10mm",
    "100001x1px", "1x26500mm", "99999999999x1mm", "1x1000000000000000000000in",  // huge
    "1.0000000000001x1in",                            // more decimals than are kept
  };
  for (const char *text : cases) {
    PageSize size;
    std::string why;
    EXPECT_FALSE(ParsePageSize(text, &size, &why)) << "'" << text << "'";
    // The quotes are part of the search, so for the empty text the message must contain a bare
    // pair of quotes. Without them, looking for "" would succeed in whatever message came back.
    EXPECT_NE(why.find(std::string("'") + text + "'"), std::string::npos) << text << ": " << why;
  }
}

// A number without a unit already counts 1/96 inch; the others are converted and cut down, as 5mm
// = 18.9 gives 18 and 1pt = 1.33 gives 1. The limit applies to the rounded result:
// 2645.833333333334cm is a hair over 100000 units and still passes as 100000.
TEST(LengthText, EveryUnitRoundedDown) {
  const struct {
    const char *text;
    int32_t units;
  } cases[] = {
    {"0", 0}, {"10", 10}, {"12px", 12}, {"12PX", 12}, {"1in", 96}, {"0.25in", 24},
    {"72pt", 96}, {"1pt", 1}, {"5mm", 18}, {"2.5MM", 9}, {"25.4mm", 96}, {"1cm", 37},
    {"2.54cm", 96}, {"100000", 100000}, {"0.9", 0},
    // Twelve decimals either side of the largest length: exact, no wider
    // integers than 64 bits needed (the 32-bit Windows build has none).
    {"2645.833333333333cm", 99999}, {"2645.833333333334cm", 100000},
    {"0.000000000001in", 0}, {"1041.666666666667in", 100000},
  };
  for (const auto &c : cases) {
    // Starts at -1, which no row expects, so a parse that returns true without storing anything
    // can't pass the rows whose answer is 0.
    int32_t units = -1;
    std::string why;
    ASSERT_TRUE(ParseLength(c.text, &units, &why)) << c.text << ": " << why;
    EXPECT_EQ(units, c.units) << c.text;
  }
}

TEST(LengthText, BadFormsAreRefused) {
  // The reason separates text that is no length from a length over 100000 units: 30000mm is 113385
  // units and too large, but 27m has no known unit. A centimetre is 4800/127 units, so sixteen
  // nines times 4800 is about 4.8e19, past 2^64 (about 1.8e19); a product that wrapped round could
  // land back inside the limit and be accepted.
  const struct {
    const char *text;
    const char *reason;
  } cases[] = {
    {"", "bad length"}, {"mm", "bad length"}, {".", "bad length"}, {"-1", "bad length"},
    {"-1mm", "bad length"}, {"10furlong", "bad length"}, {"10 mm", "bad length"},
    {"1.2.3mm", "bad length"}, {"1in2", "bad length"}, {"1e5", "bad length"},
    {"100001", "too large"}, {"27m", "bad length"}, {"30000mm", "too large"},
    {"99999999999999999999in", "too large"},
    {"9999.999999999999cm", "too large"},  // its digits times 4800 pass 2^64
  };
  for (const auto &c : cases) {
    int32_t units = 7;
    std::string why;
    EXPECT_FALSE(ParseLength(c.text, &units, &why)) << "'" << c.text << "'";
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << ": " << why;
    // A refused length must leave the caller's value as it was; 7 is only a marker to show that.
    EXPECT_EQ(units, 7) << c.text;
  }
}

// One number serves both axes. The range is 1 to 65535 for either of them, and the separator may
// be a small or a capital x.
TEST(ResolutionText, OneOrTwoWholeNumbers) {
  const struct {
    const char *text;
    int32_t x, y;
  } good[] = {{"300", 300, 300}, {"300x600", 300, 600}, {"72X96", 72, 96}, {"1", 1, 1},
              {"65535x1", 65535, 1}};
  for (const auto &c : good) {
    int32_t x = 0, y = 0;
    std::string why;
    ASSERT_TRUE(ParseResolution(c.text, &x, &y, &why)) << c.text << ": " << why;
    EXPECT_EQ(x, c.x) << c.text;
    EXPECT_EQ(y, c.y) << c.text;
  }
  for (const char *text : {"", "0", "0x300", "300x0", "300x", "x300", "65536", "-300", "300.5",
                           "abc", "300x600x1", "99999999999999999999", "300 x 600"}) {
    // What x and y hold after a refusal is not checked, so callers can't take from here that they
    // keep their old values, as they can for ParseLength.
    int32_t x = 0, y = 0;
    std::string why;
    EXPECT_FALSE(ParseResolution(text, &x, &y, &why)) << "'" << text << "'";
    EXPECT_NE(why.find("bad resolution"), std::string::npos) << text;
  }
}

// Bundles what ParseArguments returns and fills in, so that a test can parse and check in one
// expression. The tests look at inv when ok is true and at why when it is false.
struct Parsed {
  bool ok;
  Invocation inv;
  std::string why;
};

// Takes the words by value because it inserts the program's name in front, as main's argv has it.
// The caller's list stays unchanged, so c.words[0] in the table tests is still the first word of
// the case, and an empty list still gives an argument count of 1.
Parsed Parse(std::vector<const char *> words) {
  words.insert(words.begin(), "toxps");
  Parsed p;
  p.ok = ParseArguments(int(words.size()), words.data(), &p.inv, &p.why);
  return p;
}

TEST(CommandLine, DefaultsAreTheWritersDefaults) {
  Parsed p = Parse({"-o", "out.xps", "a.jpg", "b.jpg"});
  ASSERT_TRUE(p.ok) << p.why;
  // Declares two things: d, a fresh set of defaults, and o, a reference to the parsed options.
  const XpsOptions d, &o = p.inv.settings.options;
  EXPECT_EQ(p.inv.action, Action::kConvert);
  EXPECT_EQ(p.inv.output, "out.xps");
  // The parentheses around the braced list are needed: the preprocessor would otherwise split the
  // macro's arguments at the comma between the names.
  EXPECT_EQ(p.inv.pictures, SourceList({"a.jpg", "b.jpg"}));
  EXPECT_FALSE(p.inv.fromFile || p.inv.force || p.inv.quiet || p.inv.verbose);
  EXPECT_EQ(o.pageWidth, d.pageWidth);
  EXPECT_EQ(o.pageHeight, d.pageHeight);
  EXPECT_EQ(o.pagePerPicture, d.pagePerPicture);
  EXPECT_EQ(o.mediaKeyword, d.mediaKeyword);
  EXPECT_EQ(o.margin, d.margin);
  EXPECT_EQ(o.fit, d.fit);
  EXPECT_EQ(o.autoOrient, d.autoOrient);
  EXPECT_EQ(o.dpiX, d.dpiX);
  EXPECT_EQ(o.dpiY, d.dpiY);
  // The joined string is empty only if all four properties are.
  EXPECT_EQ(o.title + o.author + o.subject + o.keywords, "");
  EXPECT_EQ(p.inv.settings.threads, int(XpsContext::kDefaultThreads));
}

TEST(CommandLine, EveryOptionReachesTheWritersOptions) {
  // Mixes "--name value" with "--name=value" so that both spellings are covered, and uses values
  // that differ from the defaults, so an option that got lost on the way would show. Half an inch
  // is 48 units, and the comma and space in the keywords stay in one value.
  Parsed p = Parse({"--pagesize", "letter-landscape", "--margin=0.5in", "--fit", "shrink",
                    "--auto-orient", "--dpi", "300x600", "--title", "T\xC3\xA9", "--author=A",
                    "--subject", "S", "--keywords", "k1, k2", "--threads", "3", "--force", "-q", "-o", "-",
                    "a.jpg"});
  ASSERT_TRUE(p.ok) << p.why;
  const XpsOptions &o = p.inv.settings.options;
  EXPECT_EQ(o.pageWidth, 1056);
  EXPECT_EQ(o.pageHeight, 816);
  EXPECT_FALSE(o.pagePerPicture);
  EXPECT_EQ(o.mediaKeyword, "NorthAmericaLetter");
  EXPECT_EQ(o.margin, 48);
  EXPECT_EQ(o.fit, FitMode::kShrink);
  EXPECT_TRUE(o.autoOrient);
  EXPECT_EQ(o.dpiX, 300);
  EXPECT_EQ(o.dpiY, 600);
  EXPECT_EQ(o.title, "T\xC3\xA9");
  EXPECT_EQ(o.author, "A");
  EXPECT_EQ(o.subject, "S");
  EXPECT_EQ(o.keywords, "k1, k2");
  EXPECT_EQ(p.inv.settings.threads, 3);
  EXPECT_TRUE(p.inv.force);
  EXPECT_TRUE(p.inv.quiet);
  EXPECT_EQ(p.inv.output, "-");
}

TEST(CommandLine, TheWidestMarginLeavesAUnit) {
  // One unit more leaves 793 - 2 * 397 = -1, which UsageErrors expects to be refused, there with
  // the 793 as the height of a landscape page.
  Parsed p = Parse({"--margin", "396", "-o", "o.xps", "a.jpg"});  // 793 - 2 * 396 = 1
  ASSERT_TRUE(p.ok) << p.why;
  EXPECT_EQ(p.inv.settings.options.margin, 396);
}

TEST(CommandLine, PicturePagesDropTheKeyword) {
  // A3 comes first so that there is a keyword to clear; if it stayed, the options would name a
  // paper for pages that follow their pictures.
  Parsed p = Parse({"--pagesize", "A3", "--pagesize", "picture", "-o", "o.xps", "a.jpg"});
  ASSERT_TRUE(p.ok) << p.why;
  EXPECT_TRUE(p.inv.settings.options.pagePerPicture);
  EXPECT_EQ(p.inv.settings.options.mediaKeyword, "");
}

TEST(CommandLine, WordForms) {
  // Options and pictures may come in any order until "--"; after it the words are pictures, even
  // ones that look like options or a second "--".
  const struct {
    std::vector<const char *> words;
    const char *output;
    SourceList pictures;
  } cases[] = {
    {{"a.jpg", "-o", "out.xps", "b.jpg"}, "out.xps", {"a.jpg", "b.jpg"}},
    {{"--output=out.xps", "a.jpg"}, "out.xps", {"a.jpg"}},
    {{"-oout.xps", "a.jpg"}, "out.xps", {"a.jpg"}},
    {{"-o", "first.xps", "-o", "out.xps", "a.jpg"}, "out.xps", {"a.jpg"}},  // the last counts
    {{"-o", "out.xps", "--", "-a.jpg", "--fit", "--"}, "out.xps", {"-a.jpg", "--fit", "--"}},
    {{"-o", "-", "a.jpg"}, "-", {"a.jpg"}},
    {{"-o", "--fit", "a.jpg"}, "--fit", {"a.jpg"}},  // a value is the next word, whatever it is
  };
  for (const auto &c : cases) {
    Parsed p = Parse(c.words);
    ASSERT_TRUE(p.ok) << c.words[0] << ": " << p.why;
    EXPECT_EQ(p.inv.output, c.output) << c.words[0];
    EXPECT_EQ(p.inv.pictures, c.pictures) << c.words[0];
  }
}

TEST(CommandLine, LaterOptionsWin) {
  // -v and -q undo one another, so after -v -q -v only verbose is left. INTO also shows that the
  // fit's name is matched in either case.
  Parsed p = Parse({"--pagesize", "A3", "--pagesize", "A5", "--fit", "shrink", "--fit", "INTO",
                    "-v", "-q", "-v", "-o", "o.xps", "a.jpg"});
  ASSERT_TRUE(p.ok) << p.why;
  EXPECT_EQ(p.inv.settings.options.mediaKeyword, "ISOA5");
  EXPECT_EQ(p.inv.settings.options.fit, FitMode::kInto);
  EXPECT_TRUE(p.inv.verbose);
  EXPECT_FALSE(p.inv.quiet);
}

// Short flags share a word as with getopt; a letter that takes a value takes
// the rest of the word, or the next one.
TEST(CommandLine, ShortOptionsShareAWord) {
  // Letters are taken from left to right. In "-qovq.xps" the q is a flag, then o claims "vq.xps",
  // so that v must not turn verbose on or quiet off.
  const struct {
    std::vector<const char *> words;
    bool quiet, verbose;
    const char *output;
  } cases[] = {
    {{"-qv", "-o", "o.xps", "a.jpg"}, false, true, "o.xps"},
    {{"-vq", "-o", "o.xps", "a.jpg"}, true, false, "o.xps"},
    {{"-qoout.xps", "a.jpg"}, true, false, "out.xps"},
    {{"-vo", "out.xps", "a.jpg"}, false, true, "out.xps"},
    {{"-qovq.xps", "a.jpg"}, true, false, "vq.xps"},  // the rest of the word is the value
  };
  for (const auto &c : cases) {
    Parsed p = Parse(c.words);
    ASSERT_TRUE(p.ok) << c.words[0] << ": " << p.why;
    EXPECT_EQ(p.inv.quiet, c.quiet) << c.words[0];
    EXPECT_EQ(p.inv.verbose, c.verbose) << c.words[0];
    EXPECT_EQ(p.inv.output, c.output) << c.words[0];
    EXPECT_EQ(p.inv.pictures, SourceList{"a.jpg"}) << c.words[0];
  }
  // Help needs neither a destination nor pictures, even when its letter comes second in a shared
  // word.
  EXPECT_EQ(Parse({"-qh"}).inv.action, Action::kHelp);
}

TEST(CommandLine, PageOptionsCountForTheLastPageSize) {
  // Margin, fit and auto-orient are refused for picture-sized pages, but here the last size is A5,
  // so they stand. The conflict can therefore be judged only once all the words are read, not when
  // "picture" is met.
  Parsed p = Parse({"--margin", "5", "--fit", "shrink", "--auto-orient", "--pagesize", "picture",
                    "--pagesize", "A5", "-o", "o.xps", "a.jpg"});
  ASSERT_TRUE(p.ok) << p.why;
  EXPECT_EQ(p.inv.settings.options.margin, 5);
  EXPECT_FALSE(p.inv.settings.options.pagePerPicture);
  // A resolution does go with picture-sized pages, since it decides how large they are: 800 pixels
  // at 300 dpi make 800 * 96 / 300 = 256 units.
  EXPECT_TRUE(Parse({"--pagesize", "picture", "--dpi", "300", "-o", "o.xps", "a.jpg"}).ok);
}

TEST(CommandLine, ListInsteadOfPictures) {
  // A list takes the place of pictures, and giving both is an error. "-" is accepted as the list's
  // name, though it is refused as a picture's.
  Parsed p = Parse({"--from-file", "-", "-o", "o.xps"});
  ASSERT_TRUE(p.ok) << p.why;
  EXPECT_TRUE(p.inv.fromFile);
  EXPECT_EQ(p.inv.listFile, "-");
  EXPECT_TRUE(p.inv.pictures.empty());
}

TEST(CommandLine, HelpAndVersionStopTheParse) {
  // Words after the help or version option are not judged: --bogus and A9 would both be errors by
  // themselves. The missing pictures don't matter either.
  const struct {
    std::vector<const char *> words;
    Action action;
  } cases[] = {
    {{"--help"}, Action::kHelp},
    {{"-h", "--bogus"}, Action::kHelp},
    {{"-o", "x.xps", "--version", "--pagesize", "A9"}, Action::kVersion},
  };
  for (const auto &c : cases) {
    Parsed p = Parse(c.words);
    ASSERT_TRUE(p.ok) << c.words[0] << ": " << p.why;
    EXPECT_EQ(p.inv.action, c.action) << c.words[0];
  }
}

TEST(CommandLine, UsageErrors) {
  // 105mm is 396.85 units, and both it and 396.5 would round down to 396, the margin that
  // TheWidestMarginLeavesAUnit accepts. They must still be refused, so the check has to see the
  // fraction. When adding rows with bytes, note that \x takes all the hex digits that follow it,
  // so a letter from a to f straight after would become part of the number.
  const struct {
    std::vector<const char *> words;
    const char *reason;
  } cases[] = {
    {{}, "no destination"},
    {{"a.jpg"}, "no destination"},
    {{"-o", "out.xps"}, "no pictures given"},
    {{"-o"}, "option '-o' needs a value"},
    {{"a.jpg", "--output"}, "option '--output' needs a value"},
    {{"-o", "o.xps", "a.jpg", "--pagesize"}, "option '--pagesize' needs a value"},
    {{"-o", "", "a.jpg"}, "destination name is empty"},
    {{"--bogus", "-o", "o.xps", "a.jpg"}, "unknown option '--bogus'"},
    {{"--bogus=1", "-o", "o.xps", "a.jpg"}, "unknown option '--bogus'"},
    {{"-x", "-o", "o.xps", "a.jpg"}, "unknown option '-x'"},
    {{"-qx", "-o", "o.xps", "a.jpg"}, "unknown option '-x' in '-qx'"},
    {{"-o", "o.xps", "-a.jpg"}, "unknown option '-a' in '-a.jpg'"},
    {{"a.jpg", "-vqo"}, "option '-o' needs a value"},
    {{"--out", "o.xps", "a.jpg"}, "unknown option '--out'"},  // no abbreviations
    {{"--force=yes", "-o", "o.xps", "a.jpg"}, "option '--force' takes no value"},
    {{"--auto-orient=maybe", "-o", "o.xps", "a.jpg"}, "bad auto-orient 'maybe': use true or false"},
    {{"--auto_orient", "-o", "o.xps", "a.jpg"}, "unknown option '--auto_orient'"},
    {{"--threads", "x", "-o", "o.xps", "a.jpg"}, "bad threads 'x'"},
    {{"--pagesize", "A6", "-o", "o.xps", "a.jpg"}, "bad page size 'A6'"},
    {{"--margin", "1furlong", "-o", "o.xps", "a.jpg"}, "bad length '1furlong'"},
    {{"--margin", "106mm", "-o", "o.xps", "a.jpg"}, "leaves no room on a 793 x 1122 px page"},
    {{"--pagesize", "A4-landscape", "--margin", "397", "-o", "o.xps", "a.jpg"}, "leaves no room"},
    {{"--margin", "105mm", "-o", "o.xps", "a.jpg"}, "a margin of '105mm' leaves no room"},
    {{"--margin", "396.5", "-o", "o.xps", "a.jpg"}, "a margin of '396.5' leaves no room"},
    {{"--gap", "5mm", "-o", "o.xps", "a.jpg"}, "'gap' has no use without a layout of several"},
    {{"--fit", "stretch", "-o", "o.xps", "a.jpg"}, "bad fit 'stretch'"},
    // A page of its picture's size has no margin, fit or orientation to choose.
    {{"--pagesize", "picture", "--margin", "0", "-o", "o.xps", "a.jpg"},
     "'margin' has no use with page size 'picture'"},
    {{"--fit", "into", "--pagesize", "Picture", "-o", "o.xps", "a.jpg"},
     "'fit' has no use with page size 'picture'"},
    {{"--pagesize", "picture", "--auto-orient", "-o", "o.xps", "a.jpg"},
     "'auto-orient' has no use with page size 'picture'"},
    {{"--dpi", "0", "-o", "o.xps", "a.jpg"}, "bad resolution '0'"},
    // A bad property says which option, and shows its bytes escaped.
    {{"--title", "a\x01z", "-o", "o.xps", "a.jpg"}, "bad title 'a\\x01z': not UTF-8, or a control"},
    {{"--author", "\xC3(", "-o", "o.xps", "a.jpg"}, "bad author '\\xC3(': not UTF-8"},
    {{"--subject", "\xED\xA0\x80", "-o", "o.xps", "a.jpg"}, "bad subject '\\xED\\xA0\\x80'"},  // a surrogate
    {{"--keywords", "\xC0\xAF", "-o", "o.xps", "a.jpg"}, "bad keywords '\\xC0\\xAF'"},          // overlong
    {{"--title", "\xEF\xBF\xBF", "-o", "o.xps", "a.jpg"}, "bad title '\xEF\xBF\xBF'"},  // U+FFFF
    {{"--title", "a\n\x02", "-o", "o.xps", "a.jpg"}, "bad title 'a\\n\\x02'"},  // still one line
    {{"--bogus\x1B[2J", "-o", "o.xps", "a.jpg"}, "unknown option '--bogus\\x1B[2J'"},
    {{"--from-file", "", "-o", "o.xps"}, "list name is empty"},
    {{"--from-file", "list", "-o", "o.xps", "a.jpg"}, "not both"},
    {{"-o", "o.xps", "-"}, "can't be read from standard input"},
    {{"-o", "o.xps", "--", "-"}, "can't be read from standard input"},
  };
  for (const auto &c : cases) {
    Parsed p = Parse(c.words);
    // One row has no words at all, and reading words[0] of an empty vector is undefined.
    const std::string first = c.words.empty() ? "(none)" : c.words[0];
    EXPECT_FALSE(p.ok) << first;
    EXPECT_NE(p.why.find(c.reason), std::string::npos) << first << ": " << p.why;
    // Text from the user is quoted in the message, so a line break in a title must come out as a
    // backslash and an n, or one error would spread over two lines.
    EXPECT_EQ(p.why.find('\n'), std::string::npos) << first;
  }
}

}  // namespace
