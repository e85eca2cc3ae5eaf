// The project's UTF-8 / UTF-16 codec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/utf.h"

namespace {

/* ---- conversions ---- */

std::string ToUtf8(const WideString &in) { return utf::Encode(in); }

// The strict and the substituting decode agree on every well-formed text.
WideString ToUtf16(const std::string &in) {
  WideString strict;
  EXPECT_EQ(utf::DecodeStrict(in, &strict), utf::IsWellFormed(in));
  WideString substituted = utf::DecodeSubstituting(in);
  if (utf::IsWellFormed(in)) EXPECT_EQ(strict, substituted);
  else EXPECT_TRUE(strict.empty()) << "nothing of a refused text survives";
  return substituted;
}

TEST(Conversion, WellFormedTextsGoBothWays) {
  const struct {
    std::string utf8;
    WideString utf16;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xDF\xBF", u"\u07FF"},
      {"\xE0\xA0\x80", u"\u0800"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x90\x80\x80", u"\xD800\xDC00"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {std::string("a\0b", 3), WideString(u"a\0b", 3)},  // embedded zero is converted too
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

// Encode shows a lone surrogate as U+FFFD; the keeping form gives its own
// three bytes, ill-formed, so that a check of the text refuses it.
TEST(Conversion, LoneSurrogatesBecomeReplacementCharactersOrStayIllFormed) {
  const std::string kFFFD = "\xEF\xBF\xBD";
  const struct {
    WideString utf16;
    std::string utf8, kept;
  } cases[] = {
      {u"\xD800" u"a", kFFFD + "a", "\xED\xA0\x80" "a"},
      {u"a\xDC00", "a" + kFFFD, "a\xED\xB0\x80"},
      {u"\xD83D", kFFFD, "\xED\xA0\xBD"},                            // high surrogate before the terminator
      {u"\xDE00\xD83D", kFFFD + kFFFD, "\xED\xB8\x80\xED\xA0\xBD"},  // pair in the wrong order
      {u"\xD83D\xD83D\xDE00", kFFFD + "\xF0\x9F\x98\x80", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
      {u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},      // a pair is one character either way
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ToUtf8(c.utf16), c.utf8);
    std::string kept = utf::EncodeKeepingLoneSurrogates(c.utf16);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(utf::IsWellFormed(kept), kept == c.utf8) << kept;
  }
}

TEST(Conversion, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
  const struct {
    std::string utf8;
    WideString utf16;
  } cases[] = {
      {"\x80", u"\uFFFD"},
      {"\xBF" "a", u"\uFFFD" u"a"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},                         // overlong: bad lead
      {"\xC1\xBF", u"\uFFFD\uFFFD"},
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},               // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},               // encoded surrogate
      {"\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},     // overlong four-byte form
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},     // above U+10FFFF
      {"\xF5\x80", u"\uFFFD\uFFFD"},
      {"\xFF", u"\uFFFD"},
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},  // five-byte form
      {"\xE2\x82" "a", u"\uFFFD" u"a"},                      // cut short: one replacement
      {"\xF0\x9F\x98" "x", u"\uFFFD" u"x"},
      {"ok\xE2\x82", u"ok\uFFFD"},                           // cut short by the terminator
      {"\xC3", u"\uFFFD"},
      // the example of the Unicode Standard's U+FFFD substitution practice
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       u"a\uFFFD\uFFFD\uFFFD" u"b\uFFFD" u"c\uFFFD\uFFFD" u"d"},
  };
  for (const auto &c : cases) EXPECT_EQ(ToUtf16(c.utf8), c.utf16) << ::testing::PrintToString(c.utf8);
}

TEST(Conversion, StrictDecodeRefusesEveryIllFormedText) {
  for (const char *bad : {"\x80", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ok\xE2\x82",
                          "\xFF", "a\xC3"}) {
    WideString out = u"stale";
    EXPECT_FALSE(utf::DecodeStrict(bad, &out)) << ::testing::PrintToString(std::string(bad));
    EXPECT_TRUE(out.empty());
  }
  EXPECT_EQ(utf::Printable("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf::Printable("\xC3\xA9"), "\xC3\xA9");
}

// A name in a message stays on its one line and cannot drive a terminal,
// whatever its bytes; what is printable UTF-8 shows as it is.
TEST(ShownName, EscapesControlsMarksAndBytesThatAreNotUtf8) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"photo.jpg", "'photo.jpg'"},
      {"", "''"},
      {"\xC3\x9C" "berweisung \xE6\x9D\xB1.jpg", "'\xC3\x9C" "berweisung \xE6\x9D\xB1.jpg'"},
      {"C:\\Users\\it's.jpg", "'C:\\Users\\it's.jpg'"},
      {"two\nlines.jpg", "'two\\nlines.jpg'"},
      {"list.txt\r", "'list.txt\\r'"},
      {"a\tb", "'a\\tb'"},
      {std::string("a\0b", 3), "'a\\x00b'"},
      {"\x1B[2J\x1B]0;title\x07", "'\\x1B[2J\\x1B]0;title\\x07'"},
      {"del\x7F", "'del\\x7F'"},
      {"\xC2\x9B" "31m", "'\\u009B31m'"},                   // C1 control sequence introducer
      {"gpj.\xE2\x80\xAE" "exe", "'gpj.\\u202Eexe'"},       // right-to-left override
      {"a\xE2\x80\xA8" "b", "'a\\u2028b'"},                 // line separator
      {"caf\xE9.jpg", "'caf\\xE9.jpg'"},                     // Latin-1
      {"ok\xE2\x82", "'ok\\xE2\\x82'"},                      // cut short: its bytes
      {"\xED\xA0\x80", "'\\xED\\xA0\\x80'"},                 // an encoded surrogate
      {"\xEF\xBB\xBF" "a", "'\xEF\xBB\xBF" "a'"},           // a mark that moves nothing
  };
  for (const auto &c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << ::testing::PrintToString(c.name);
}

// A runaway name (a list's 10 MB line) keeps its start and end, and every
// character or escape stays whole at the cut.
TEST(ShownName, CutsAVeryLongNameInTheMiddle) {
  std::string shown = ShownName("START" + std::string(10 << 20, 'x') + "END.jpg");
  EXPECT_LE(shown.size(), 600u);
  EXPECT_EQ(shown.rfind("'START", 0), 0u) << shown;
  EXPECT_NE(shown.find("x...x"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 8), "END.jpg'");

  std::string wide;
  for (int i = 0; i < 1000; i++) wide += "\xE6\x9D\xB1";
  shown = ShownName(wide);
  EXPECT_LE(shown.size(), 600u);
  EXPECT_TRUE(utf::IsWellFormed(shown));
  EXPECT_NE(shown.find("\xB1..."), std::string::npos);

  shown = ShownName(std::string(1000, '\xE9'));
  EXPECT_LE(shown.size(), 600u);
  EXPECT_EQ(shown.find_first_not_of("\\xE9.'"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\\xE9...\\xE9"), 1 + 63 * 4u) << shown;  // after the quote, 64 whole escapes

  std::string fits(512, 'y');
  EXPECT_EQ(ShownName(fits), "'" + fits + "'") << "a name that fits is shown whole";
}

}  // namespace
