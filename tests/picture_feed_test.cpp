// The pictures read ahead: every page's bytes, whole and in order, whatever
// the files' sizes against the feed's blocks, and failures handed on at the
// page they belong to.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <zip.h>

#include "files.h"
#include "package/picture_feed.h"

namespace {

const size_t kBlock = size_t(128) << 10;  // the feed's block, whose edges matter here

std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char((i * 131 + seed * 7919 + (i >> 9)) & 0xFF);
  return s;
}

struct Pictures {
  ScratchDir dir;
  std::vector<PlannedPage> pages;
  std::vector<std::string> contents;

  void Add(size_t size, size_t planned) {
    std::string name = dir / ("p" + std::to_string(pages.size()));
    contents.push_back(Bytes(size, unsigned(pages.size())));
    WriteFileBytes(name, contents.back());
    PlannedPage page;
    page.source = name;
    page.size = planned;
    pages.push_back(page);
  }
  void Add(size_t size) { Add(size, size); }
};

// As libzip does: reads until 0, `chunk` bytes at a time.
std::string ReadPage(PictureFeed &feed, size_t page, size_t chunk, FeedFailure *failure,
                     bool *ok) {
  std::string got;
  std::vector<char> buffer(chunk);
  for (;;) {
    long long n = feed.Read(page, buffer.data(), chunk, failure);
    if (n < 0) return *ok = false, got;
    if (n == 0) return *ok = true, got;
    got.append(buffer.data(), size_t(n));
  }
}

void ExpectAllRead(const Pictures &p, size_t chunk) {
  PictureFeed feed(p.pages);
  for (size_t i = 0; i < p.pages.size(); i++) {
    FeedFailure failure;
    bool ok = false;
    std::string got = ReadPage(feed, i, chunk, &failure, &ok);
    ASSERT_TRUE(ok) << "page " << i << ": " << failure.zipError;
    ASSERT_EQ(got.size(), p.contents[i].size()) << "page " << i;
    ASSERT_TRUE(got == p.contents[i]) << "page " << i;
  }
}

TEST(PictureFeed, GivesEveryPageWholeAtEveryBlockEdge) {
  // Small files packed into blocks, files that fill a block to the byte or by
  // one less or more, files over several blocks; mostly small files, which
  // several lanes read, and mostly large ones, which one lane reads.
  const size_t sizes[] = {1, 2400, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 17, 5000,
                          kBlock - 2400, 2 * kBlock, 700};
  for (int small : {1000, 10}) {
    Pictures p;
    for (int round = 0; round < 6; round++)
      for (size_t size : sizes) p.Add(size);
    for (int i = 0; i < small; i++) p.Add(1 + size_t(i) * 37 % 3000);
    for (size_t chunk : {size_t(8192), size_t(7), size_t(kBlock + 5)}) {
      SCOPED_TRACE(std::to_string(small) + " small files, read " + std::to_string(chunk) +
                   " bytes at a time");
      ExpectAllRead(p, chunk);
    }
  }
}

TEST(PictureFeed, ReadsASinglePictureWithoutAThread) {
  for (size_t size : {size_t(1), kBlock, 2 * kBlock + 3}) {
    Pictures p;
    p.Add(size);
    ExpectAllRead(p, 8192);
  }
}

// The file as it is when read, as libzip would copy it: a grown file is not
// cut to the size the plan saw, a shrunk one not padded.
TEST(PictureFeed, GivesTheFileAsItIsNow) {
  Pictures p;
  p.Add(3 * kBlock + 5, 10);  // grew after the plan: runs over several blocks
  p.Add(100, 100);
  p.Add(50, kBlock * 2);     // shrank
  p.Add(kBlock, 1);
  ExpectAllRead(p, 8192);
}

TEST(PictureFeed, PassesOverWhatIsLeftOfAPictureReadInPart) {
  Pictures p;
  for (int i = 0; i < 40; i++) p.Add(i % 3 == 0 ? 2 * kBlock + 9 : 300 + size_t(i));
  PictureFeed feed(p.pages);
  for (size_t i = 0; i < p.pages.size(); i++) {
    char buffer[64];
    FeedFailure failure;
    if (i % 2 == 0) {  // only the first bytes
      ASSERT_EQ(feed.Read(i, buffer, sizeof buffer, &failure), 64) << "page " << i;
      EXPECT_EQ(std::string(buffer, 64), p.contents[i].substr(0, 64)) << "page " << i;
      continue;
    }
    bool ok = false;
    EXPECT_EQ(ReadPage(feed, i, 8192, &failure, &ok), p.contents[i]) << "page " << i;
    EXPECT_TRUE(ok);
  }
}

TEST(PictureFeed, HandsOnAFailureAtItsPage) {
  for (size_t missing : {size_t(0), size_t(1), size_t(17)}) {
    SCOPED_TRACE("page " + std::to_string(missing) + " missing");
    Pictures p;
    for (int i = 0; i < 30; i++) p.Add(i % 8 == 0 ? kBlock + 1 : 1000);  // small: several lanes
    p.pages[missing].source += ".gone";
    PictureFeed feed(p.pages);
    for (size_t i = 0; i < missing; i++) {
      FeedFailure failure;
      bool ok = false;
      EXPECT_EQ(ReadPage(feed, i, 8192, &failure, &ok), p.contents[i]);
      EXPECT_TRUE(ok);
    }
    FeedFailure failure;
    bool ok = true;
    ReadPage(feed, missing, 8192, &failure, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(failure.zipError, ZIP_ER_OPEN);
    EXPECT_EQ(failure.systemError, ENOENT);
  }
}

// A feed given up early, its readers waiting for room or still reading,
// stops them; the test's end is the proof (and the sanitizers' silence).
TEST(PictureFeed, StopsWhenGivenUpEarly) {
  Pictures p;
  for (int i = 0; i < 300; i++) p.Add(i % 10 == 0 ? 3 * kBlock : 2000);
  for (size_t readPages : {size_t(1), size_t(50)}) {
    PictureFeed feed(p.pages);
    for (size_t i = 0; i < readPages; i++) {
      FeedFailure failure;
      bool ok = false;
      ASSERT_EQ(ReadPage(feed, i, 8192, &failure, &ok), p.contents[i]);
    }
  }
}

}  // namespace
