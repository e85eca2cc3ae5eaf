// The document's structure as the writer's parts say it: the outline's
// entries from the names as given, the outline part's markup, and the
// orientation a page shows once a turn is asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xps/outline.h"
#include "xps/xml_text.h"
#include "xps/page_geometry.h"
#include "xps/xps_internal.h"

namespace {

// One row: sources and pages run in parallel, so pages[i] is the page that sources[i] lands on.
// Two sources may share a page, as in SharedPages.
struct OutlineCase {
  const char *name;
  std::vector<std::string> sources;
  std::vector<uint32_t> pages;
  std::string want;  // "level page title" a line each
  // Rows that leave this out compare folder names exactly; the two caseless rows set it.
  FolderCase rule = FolderCase::kExact;
};

// Folders that all the names share get no entry, and a folder's entry takes the page of the first
// picture under it. In DeeperAndBeside nothing is shared: s opens at level 1 on page 2, u at level
// 2 and v.jpg at level 3, then w.jpg drops back to level 2 under the s still open. A folder left
// and met again gets a second entry, as in FolderComesBack. With kCaseless, fx and FX count as one
// shared folder and vanish, and the first spelling, tree, titles both its pictures.
const OutlineCase kOutlines[] = {
    {"OneFolder", {"a/x.jpg", "a/y.jpg"}, {1, 2}, "1 1 x.jpg\n1 2 y.jpg\n"},
    {"NoFolder", {"x.jpg", "./y.jpg"}, {1, 2}, "1 1 x.jpg\n1 2 y.jpg\n"},
    {"TwoFolders", {"t/a/1.jpg", "t/a/2.jpg", "t/b/3.jpg"}, {1, 2, 3},
     "1 1 a\n2 1 1.jpg\n2 2 2.jpg\n1 3 b\n2 3 3.jpg\n"},
    {"FolderComesBack", {"a/1.jpg", "b/2.jpg", "a/3.jpg"}, {1, 2, 3},
     "1 1 a\n2 1 1.jpg\n1 2 b\n2 2 2.jpg\n1 3 a\n2 3 3.jpg\n"},
    {"DeeperAndBeside", {"top.jpg", "s/u/v.jpg", "s/w.jpg"}, {1, 2, 3},
     "1 1 top.jpg\n1 2 s\n2 2 u\n3 2 v.jpg\n2 3 w.jpg\n"},
    {"BackslashesAndDoubleSlashes", {"c:\\p\\1.jpg", "c:\\q//2.jpg"}, {1, 1},
     "1 1 p\n2 1 1.jpg\n1 1 q\n2 1 2.jpg\n"},
    {"SharedPages", {"a.jpg", "b.jpg", "c.jpg"}, {1, 1, 2}, "1 1 a.jpg\n1 1 b.jpg\n1 2 c.jpg\n"},
    {"DotDotTakesBackAFolder", {"a/../x.jpg", "b/y.jpg"}, {1, 2}, "1 1 x.jpg\n1 2 b\n2 2 y.jpg\n"},
    {"DotsBetweenFolders", {"a/./b/../c/1.jpg", "a/c/2.jpg", "a/d/.\\3.jpg"}, {1, 2, 3},
     "1 1 c\n2 1 1.jpg\n2 2 2.jpg\n1 3 d\n2 3 3.jpg\n"},
    {"DotDotAboveAllStays", {"../x.jpg", "y.jpg", "../../z.jpg"}, {1, 2, 3},
     "1 1 ..\n2 1 x.jpg\n1 2 y.jpg\n1 3 ..\n2 3 ..\n3 3 z.jpg\n"},
    {"CaseTellsFoldersApart", {"fx\\tree\\1.jpg", "FX\\TREE\\2.jpg", "fx\\other\\3.jpg"}, {1, 2, 3},
     "1 1 fx\n2 1 tree\n3 1 1.jpg\n1 2 FX\n2 2 TREE\n3 2 2.jpg\n1 3 fx\n2 3 other\n3 3 3.jpg\n"},
    {"CaselessFolders", {"fx\\tree\\1.jpg", "FX\\TREE\\2.jpg", "fx\\other\\3.jpg"}, {1, 2, 3},
     "1 1 tree\n2 1 1.jpg\n2 2 2.jpg\n1 3 other\n2 3 3.jpg\n", FolderCase::kCaseless},
    {"CaselessBeyondAscii",
     {"J\xC3\xBCrgen/a.jpg", "J\xC3\x9CRGEN/b.jpg", "\xD0\x9C\xD0\xBE\xD1\x81/c.jpg",
      "\xD0\x9C\xD0\x9E\xD0\xA1/d.jpg", "Jurgen/e.jpg"},
     {1, 2, 3, 4, 5},
     "1 1 J\xC3\xBCrgen\n2 1 a.jpg\n2 2 b.jpg\n1 3 \xD0\x9C\xD0\xBE\xD1\x81\n2 3 c.jpg\n2 4 d.jpg\n"
     "1 5 Jurgen\n2 5 e.jpg\n",
     FolderCase::kCaseless},
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages instead of
// dumping the struct's bytes.
void PrintTo(const OutlineCase &c, std::ostream *os) { *os << c.name; }

class Outline : public testing::TestWithParam<OutlineCase> {};

TEST_P(Outline, EntriesAsTheNamesGo) {
  const OutlineCase &c = GetParam();
  std::string got;
  // Joining the entries into one string checks order, levels, pages and titles together, and a
  // mismatch prints the whole outline.
  for (const OutlineEntry &e : OutlineOf(c.sources, c.pages, c.rule))
    got += std::to_string(e.level) + " " + std::to_string(e.page) + " " + e.title + "\n";
  EXPECT_EQ(got, c.want);
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Names, Outline, testing::ValuesIn(kOutlines),
                         [](const testing::TestParamInfo<OutlineCase> &info) { return info.param.name; });

TEST(OutlinePart, TitlesAreEscapedValidUtf8AndTargetsNamePages) {
  std::string text = DocumentStructureText(
      {{1, 3, "a&b <c> \"d\"\tline\nend\r"}, {2, 12, std::string("bad \xFF byte \x01")}});
  // Tab, line feed and carriage return must be character references: a parser turns raw ones in an
  // attribute into spaces.
  EXPECT_NE(text.find("<OutlineEntry OutlineLevel=\"1\" OutlineTarget=\"/Documents/1/FixedDocument.fdoc#Page3\" "
                      "Description=\"a&amp;b &lt;c&gt; &quot;d&quot;&#x9;line&#xA;end&#xD;\"/>"),
            std::string::npos)
      << text;
  // Two different faults with one result: FF is never valid UTF-8, while 01 is valid UTF-8 that
  // XML 1.0 forbids.
  EXPECT_NE(text.find("OutlineLevel=\"2\" OutlineTarget=\"/Documents/1/FixedDocument.fdoc#Page12\" "
                      "Description=\"bad \xEF\xBF\xBD byte \xEF\xBF\xBD\"/>"),
            std::string::npos)
      << text;
}

// What XML 1.0 cannot hold, the same in character data and attributes:
// U+FFFD, so that a strict parser takes every part.
struct XmlTextCase {
  std::string raw, text, attribute;
};

// The literal is split before "b" because the hex escape would otherwise swallow it, and the
// length 3 keeps the leading NUL in the string. A sequence cut short gives one U+FFFD, not one for
// each byte left. Only the double quote comes out differently in text and attribute.
const XmlTextCase kXmlTexts[] = {
    {"a\x01" "b", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
    {std::string("\0\x1F\x7F", 3), "\xEF\xBF\xBD\xEF\xBF\xBD\x7F", "\xEF\xBF\xBD\xEF\xBF\xBD\x7F"},
    {"\xEF\xBF\xBE|\xEF\xBF\xBF", "\xEF\xBF\xBD|\xEF\xBF\xBD", "\xEF\xBF\xBD|\xEF\xBF\xBD"},
    // Beside them, what XML holds stays: U+FFFC, U+FFFD, U+E000, U+1FFFE.
    {"\xEF\xBF\xBC\xEF\xBF\xBD\xEE\x80\x80\xF0\x9F\xBF\xBE", "\xEF\xBF\xBC\xEF\xBF\xBD\xEE\x80\x80\xF0\x9F\xBF\xBE",
     "\xEF\xBF\xBC\xEF\xBF\xBD\xEE\x80\x80\xF0\x9F\xBF\xBE"},
    {"\"\t\n\r&", "\"&#x9;&#xA;&#xD;&amp;", "&quot;&#x9;&#xA;&#xD;&amp;"},
    {"cut \xEF\xBF", "cut \xEF\xBF\xBD", "cut \xEF\xBF\xBD"},
};

TEST(XmlText, WhatXmlCannotHoldIsAReplacementCharacter) {
  for (const XmlTextCase &c : kXmlTexts) {
    EXPECT_EQ(XmlText(c.raw), c.text) << c.raw;
    EXPECT_EQ(XmlAttribute(c.raw), c.attribute) << c.raw;
  }
}

TEST(DocumentText, DeclaresEachPagesTargetOnlyWhenAsked) {
  // Equal first and last positions mean page 2's block is the final page entry; the space after
  // PageContent keeps the LinkTargets tag from matching. The declared name is the kind of fragment
  // the outline's targets point to.
  EXPECT_EQ(DocumentText(2, true).find("<PageContent Source=\"/Documents/1/Pages/2.fpage\">\n"
                                       "<PageContent.LinkTargets>\n<LinkTarget Name=\"Page2\"/>\n"
                                       "</PageContent.LinkTargets>\n</PageContent>\n"),
            DocumentText(2, true).rfind("<PageContent "));
  EXPECT_EQ(DocumentText(2, false).find("LinkTarget"), std::string::npos);
}

// Exif numbers: 6 and 8 turn a quarter clockwise and anticlockwise, 3 a half,
// 2 and 4 mirror across and up, 5 and 7 mirror about the diagonals.
struct TurnCase {
  int exif, rotate, shown;
};

// The turn is clockwise and comes after the Exif one: 6 then 90 is two quarters, so 3, and 6 then
// 270 comes full circle to 1. Mirrored pictures stay mirrored, among 2, 4, 5 and 7. A number
// outside 1 to 8 counts as upright, so 9 then 90 gives 6.
const TurnCase kTurns[] = {
    {1, 0, 1},   {1, 90, 6},  {1, 180, 3}, {1, 270, 8}, {6, 90, 3},  {6, 270, 1},
    {8, 90, 1},  {3, 90, 8},  {2, 90, 7},  {2, 180, 4}, {4, 90, 5},  {5, 90, 2},
    {7, 90, 4},  {5, 270, 4}, {9, 90, 6},  {0, 0, 1},
};

TEST(ShownOrientation, ATurnFollowsThePicturesOwnOrientation) {
  for (const TurnCase &c : kTurns) {
    ImageHeader h;
    h.orientation = c.exif;
    XpsOptions o;
    o.rotate = c.rotate;
    EXPECT_EQ(ShownOrientation(h, o), c.shown) << "Exif " << c.exif << " then " << c.rotate;
    o.exifOrientation = false;
    // The options are reused from the check above, so its turn has to be cleared before an upright
    // result can be expected.
    o.rotate = 0;
    EXPECT_EQ(ShownOrientation(h, o), 1) << "Exif " << c.exif << " ignored";
  }
}

}  // namespace
