// Documents far past the everyday: 10,000 and 100,000 pages, and more than
// 65,535 ZIP entries (ZIP64). Each is written, read back whole, and its last
// page is rendered by MuPDF.
#include <gtest/gtest.h>

#include <cstdlib>

#include "child.h"
#include "files.h"
#include "fixed_parts_fixture.h"
#include "jpeg_fixture.h"
#include "package_reader.h"
#include "raster.h"

namespace {

// Pages 1..n-1 cycle through `pool`; page n shows `last`.
const char kScript[] =
    "local destination, n, last = ...\n"
    "local pool, sources = {select(4, ...)}, {}\n"
    "for i = 1, n - 1 do sources[i] = pool[i % #pool + 1] end\n"
    "sources[tonumber(n)] = last\n"
    "print(ToXPS(destination, sources))\n";

std::string Tiny(int width, int height, unsigned char red, unsigned char green, unsigned char blue) {
  JpegSpec spec;
  spec.width = width, spec.height = height, spec.quality = 75;
  spec.fill[0] = red, spec.fill[1] = green, spec.fill[2] = blue;
  return MakeJpeg(spec);
}

std::string Page(int n) { return "Documents/1/Pages/" + std::to_string(n) + ".fpage"; }
std::string Image(int n) { return "Documents/1/Resources/Images/" + std::to_string(n) + ".JPG"; }

// The ZIP64 end of central directory record and its locator.
bool HasZip64End(const std::string &archive) {
  std::string tail = archive.substr(archive.size() > 200 ? archive.size() - 200 : 0);
  return tail.find("PK\x06\x06") != std::string::npos && tail.find("PK\x06\x07") != std::string::npos;
}

class Scale : public testing::TestWithParam<int> {};

TEST_P(Scale, WrittenReadBackAndLastPageRendered) {
  const int pages = GetParam();
  ScratchDir tree, output;
  const std::string last = Tiny(40, 30, 200, 30, 30);  // red, wider than the page
  WriteFileBytes(tree / "a.jpg", Tiny(8, 8, 30, 30, 200));
  WriteFileBytes(tree / "b.jpg", Tiny(16, 8, 30, 200, 30));
  WriteFileBytes(tree / "last.jpg", last);
  ChildSpec spec;
  spec.argv = {TOXPS_XPSHOST, "-e", kScript, tree / "doc.xps", std::to_string(pages),
               tree / "last.jpg", tree / "a.jpg", tree / "b.jpg"};
  spec.env["TMPDIR"] = tree.path();
  spec.output = output.path();
  ChildResult r = RunChild(spec);
  ASSERT_EQ(r.out, "registered - XPS plug-in\nToXPS:OK\ntrue\n") << r.err;

  std::vector<PackageEntry> entries = ReadPackage(tree / "doc.xps");
  ASSERT_EQ(entries.size(), size_t(8 + 3 * pages));
  ExpectFixedParts(entries);
  EXPECT_EQ(entries[8 + pages - 1].name, Image(pages));
  EXPECT_EQ(entries[8 + pages - 1].data, last);
  EXPECT_EQ(entries.back().name, Page(pages));
  EXPECT_EQ(HasZip64End(ReadFileBytes(tree / "doc.xps")), entries.size() > 0xFFFF);

  Raster page;
  ASSERT_TRUE(DrawWithMupdf(tree / "doc.xps", pages, tree.path(), page));
  Box ink = ExpectPictureInItsBox(page, 40, 30, "last page");
  const unsigned char *centre = page.At((ink.left + ink.right) / 2, (ink.top + ink.bottom) / 2);
  EXPECT_GT(centre[0], 150);  // the last picture's red, not the pool's blue or green
  EXPECT_LT(centre[2], 80);
}

// 21,850 pages make 65,558 entries: the first count past 65,535.
INSTANTIATE_TEST_SUITE_P(Pages, Scale, testing::Values(10000, 21850, 100000));

}  // namespace
