// File names as the writer takes them: exactly well-formed UTF-8.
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

TEST(FileName, IllFormedNameBecomesEmpty) {
  EXPECT_EQ(FileName("\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1.jpg"), "\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1.jpg");
  EXPECT_EQ(FileName("bad\xC0.jpg"), "");
  EXPECT_EQ(FileName(""), "");
}

}  // namespace
