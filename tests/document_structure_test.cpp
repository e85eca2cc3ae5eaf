// The document's structure as the writer's parts say it: the outline's
// entries from the names as given, the outline part's markup, and the
// orientation a page shows once a turn is asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xps/outline.h"
#include "xps/xps_internal.h"

namespace {

// Table-driven checks of what the writer's structure functions return, with no package written:
// names and page numbers go through OutlineOf to entries, while the outline and document markup
// are searched as text. The two markup tests belong together, because the page name an outline
// entry targets is the link target the document declares. The last test combines a picture's
// stored orientation with a requested turn.
struct OutlineCase {
  const char *name;
  std::vector<std::string> sources;
  std::vector<uint32_t> pages;
  std::string want;  // "level page title" a line each
};

// The folders shared by all names are dropped, so t/a and t/b give entries a and b but none for t.
// A folder's entry takes the page of its first picture, and a folder that returns after another
// gets a second entry instead of joining its first.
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
};

void PrintTo(const OutlineCase &c, std::ostream *os) { *os << c.name; }

class Outline : public testing::TestWithParam<OutlineCase> {};

TEST_P(Outline, EntriesAsTheNamesGo) {
  const OutlineCase &c = GetParam();
  std::string got;
  // Joining the entries into one string makes their order, their number and each level part of a
  // single comparison.
  for (const OutlineEntry &e : OutlineOf(c.sources, c.pages))
    got += std::to_string(e.level) + " " + std::to_string(e.page) + " " + e.title + "\n";
  EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(Names, Outline, testing::ValuesIn(kOutlines),
                         [](const testing::TestParamInfo<OutlineCase> &info) { return info.param.name; });

// Tab, line feed and carriage return must be written as character references, since an XML reader
// turns the raw characters into spaces inside an attribute. The byte FF is not UTF-8 and 01 is not
// allowed in XML, so each becomes U+FFFD, the bytes EF BF BD.
TEST(OutlinePart, TitlesAreEscapedValidUtf8AndTargetsNamePages) {
  std::string text = DocumentStructureText(
      {{1, 3, "a&b <c> \"d\"\tline\nend\r"}, {2, 12, std::string("bad \xFF byte \x01")}});
  EXPECT_NE(text.find("<OutlineEntry OutlineLevel=\"1\" OutlineTarget=\"/Documents/1/FixedDocument.fdoc#Page3\" "
                      "Description=\"a&amp;b &lt;c&gt; &quot;d&quot;&#x9;line&#xA;end&#xD;\"/>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("OutlineLevel=\"2\" OutlineTarget=\"/Documents/1/FixedDocument.fdoc#Page12\" "
                      "Description=\"bad \xEF\xBF\xBD byte \xEF\xBF\xBD\"/>"),
            std::string::npos)
      << text;
}

TEST(DocumentText, DeclaresEachPagesTargetOnlyWhenAsked) {
  // Page 2's block has to start where the last page element starts. The space after PageContent in
  // the backward search keeps it from stopping at the nested PageContent.LinkTargets.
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

// The turn is clockwise and comes after the stored orientation: 6 then 90 makes a half turn, 3.
// With mirrors the order matters, as 2 then 90 gives 7, where turning first would give 5. Values
// outside 1 to 8, here 9 and 0, count as 1.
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
    // The same options are reused, so the turn goes back to 0; otherwise it would still show in
    // the result.
    o.exifOrientation = false;
    o.rotate = 0;
    EXPECT_EQ(ShownOrientation(h, o), 1) << "Exif " << c.exif << " ignored";
  }
}

}  // namespace
