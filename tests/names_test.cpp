// Name conversions between UTF-8, UTF-16 and the narrow code page.
#include <gtest/gtest.h>

#include "xps/xps_internal.h"

namespace {

TEST(Utf8ToWide, AcceptsExactlyWellFormedUtf8) {
  const struct {
    const char *bytes;
    WideString wide;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\xEF\xBF\xBD", u"\uFFFD"},
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"", u""},
      {"\xED\xA0\x80", u""},          // encoded surrogate
      {"\xC0\x80", u""},              // overlong
      {"\xE0\x80\xAF", u""},          // overlong three-byte
      {"\xF4\x90\x80\x80", u""},      // above U+10FFFF
      {"\x80", u""},                  // lone continuation byte
      {"ok\xE2\x82", u""},            // cut short at the end
      {"\xF8\x88\x80\x80\x80", u""},  // five-byte form
      {"a\xFF" "b", u""},
  };
  for (const auto &c : cases) EXPECT_EQ(Utf8ToWide(c.bytes), c.wide) << c.bytes;
}

TEST(CodePageConversion, RoundTripsShortAndLongTexts) {
  for (size_t length : {0u, 1u, 31u, 32u, 33u, 200u, 5000u}) {
    WideString wide;
    for (size_t i = 0; i < length; i++) wide.push_back(i % 3 ? u'\u6771' : u'x');
    WideToNarrow narrow(wide.c_str());
    NarrowToWide back(narrow.c_str());
    EXPECT_EQ(WideString(back.c_str()), wide) << length;
  }
}

TEST(CodePageConversion, NeverRefusesAText) {
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  WideToNarrow narrow(lone);
  EXPECT_STREQ(narrow.c_str(), "a\xEF\xBF\xBD" "b");
  NarrowToWide wide("x\xC0y");
  EXPECT_EQ(WideString(wide.c_str()), u"x\uFFFDy");
}

TEST(FileName, IllFormedNameBecomesEmpty) {
  EXPECT_EQ(FileName("\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1.jpg"), "\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1.jpg");
  EXPECT_EQ(FileName("bad\xC0.jpg"), "");
  EXPECT_EQ(FileName(""), "");
}

TEST(WideToUtf8, EncodesEveryUnit) {
  const char16_t lone[] = {u'a', 0xDC00, 0};
  EXPECT_EQ(WideToUtf8(u"x\u00E9\u6771\xD83D\xDE00"), "x\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80");
  EXPECT_EQ(WideToUtf8(lone), "a\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToWide(WideToUtf8(u"/tmp/XPS\u00FC/")), u"/tmp/XPS\u00FC/");
}

}  // namespace
