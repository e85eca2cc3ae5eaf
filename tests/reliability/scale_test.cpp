// Documents far past the everyday: 10,000 and 100,000 pages, and more than
// 65,535 ZIP entries (ZIP64). Each is written, read back whole, and its last
// page is rendered by MuPDF. A conversion of some seconds on a terminal shows
// its progress while the archive is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "child.h"
#include "files.h"
#include "fixed_parts_fixture.h"
#include "jpeg_fixture.h"
#include "package_reader.h"
#include "raster.h"
#include "run_command.h"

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
INSTANTIATE_TEST_SUITE_P(Pages, Scale, testing::Values(10000, 21850, 100000),
                         testing::PrintToStringParamName());

// The writer's progress drawn on a pseudo-terminal (script(1) keeps every
// byte): after its quiet first second the line follows the pictures into the
// archive ("reading" lines are the plan's) and is blanked at the end. On one
// thread, so that the plan does not hurry past the first second; each copy of
// the one picture stored, so that every page has its picture to copy; the pages
// make a run of several seconds, fewer under a sanitizer, which is slower.
TEST(Progress, FollowsTheWritingOnATerminalAndIsCleared) {
#if defined(__SANITIZE_ADDRESS__)
  const int pages = 100000;
#else
  const int pages = 200000;
#endif
  ScratchDir tree;
  WriteFileBytes(tree / "a.jpg", Tiny(8, 8, 30, 30, 200));
  std::string list;
  for (int i = 0; i < pages; i++) list += "a.jpg\n";
  WriteFileBytes(tree / "list", list);
  const std::string command = "TMPDIR=. " + ShellQuote(TOXPS_COMMAND) + " --threads 0 --store-once=false -o doc.xps --from-file list";
  CommandResult r = RunCommand("cd " + ShellQuote(tree.path()) + " && script -qec " + ShellQuote(command) +
                               " /dev/null");
  ASSERT_EQ(r.status, 0) << r.out;
  // Each state is what follows a carriage return; the blank clears them.
  const std::string of = " of " + std::to_string(pages);
  std::vector<long> written;
  size_t widest = 0;
  std::stringstream drawn(r.out);
  for (std::string shown; std::getline(drawn, shown, '\r');) {
    widest = std::max(widest, shown.size());
    shown.erase(shown.find_last_not_of(' ') + 1);
    if (shown.empty() || shown.rfind("toxps: reading page ", 0) == 0) continue;
    ASSERT_EQ(shown.rfind("toxps: page ", 0), 0u) << shown;
    ASSERT_EQ(shown.substr(shown.size() - of.size()), of) << shown;
    written.push_back(std::stol(shown.substr(12)));
  }
  EXPECT_GE(written.size(), 3u) << r.out;
  for (size_t i = 1; i < written.size(); i++) EXPECT_GT(written[i], written[i - 1]) << r.out;
  ASSERT_GT(widest, 0u);
  const std::string cleared = "\r" + std::string(widest, ' ') + "\r";
  ASSERT_GE(r.out.size(), cleared.size());
  EXPECT_EQ(r.out.substr(r.out.size() - cleared.size()), cleared) << "the last thing drawn is the blank";
  EXPECT_EQ(r.out.find('\n'), std::string::npos) << "nothing but the progress line: " << r.out;
  EXPECT_GT(ReadFileBytes(tree / "doc.xps").size(), size_t(pages) * 600);
}

}  // namespace
