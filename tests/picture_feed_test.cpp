// The pictures read ahead: every page's part, whole and in order, whatever
// its files' sizes and extents against the feed's blocks, with or without
// helpers, and failures (a file gone or changed) handed on at their page.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "files.h"
#include "package/picture_feed.h"
#include "xps/stored_once.h"

namespace {

const size_t kBlock = size_t(128) << 10;  // the feed's block, whose edges matter here

// A JPEG's first bytes, then bytes that differ from file to file.
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char((i * 131 + seed * 7919 + (i >> 9)) & 0xFF);
  s.replace(0, std::min<size_t>(n, 3), std::string("\xFF\xD8\xFF", std::min<size_t>(n, 3)));
  return s;
}

struct Pictures {
  ScratchDir dir;
  std::deque<std::string> names;  // the pages' sources, as a SourceList holds them
  std::vector<PlannedPage> pages;
  std::vector<std::string> contents;  // what each page's part must be

  std::string Name(size_t page) { return dir / ("p" + std::to_string(page)); }
  void Add(size_t size) {
    names.push_back(Name(pages.size()));
    contents.push_back(Bytes(size, unsigned(pages.size())));
    WriteFileBytes(names.back(), contents.back());
    PlannedPage page;
    page.source = names.back();
    page.size = size;
    pages.push_back(std::move(page));
  }
  // A page whose part is made here and taken from ranges of its file, in
  // an order of their own.
  void AddPart(size_t fileSize, const std::string &made, std::vector<Extent> extents) {
    Add(fileSize);
    std::string file = contents.back(), want;
    auto part = std::make_unique<PicturePart>();
    part->made = made;
    part->extents = extents;
    for (const Extent &e : extents)
      want += e.kind == Extent::kMade ? made.substr(e.offset, e.length) : file.substr(e.offset, e.length);
    contents.back() = want;
    pages.back().part = std::move(part);
  }
};

// As a copy loop does: reads until 0, `chunk` bytes at a time.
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

const int kThreads[] = {-1, 0, 1};

void ExpectAllRead(const Pictures &p, size_t chunk, int threads) {
  PictureFeed feed(p.pages, threads);
  for (size_t i = 0; i < p.pages.size(); i++) {
    FeedFailure failure;
    bool ok = false;
    std::string got = ReadPage(feed, i, chunk, &failure, &ok);
    ASSERT_TRUE(ok) << "page " << i << ": " << failure.Reason(p.pages[i]);
    ASSERT_EQ(got.size(), p.contents[i].size()) << "page " << i;
    ASSERT_TRUE(got == p.contents[i]) << "page " << i;
  }
}

// Each part's size and CRC come before its bytes, the way the archive's
// header needs them: small parts, parts over several blocks, and parts too
// large to hold, read once for the CRC and again to be copied.
TEST(PictureFeed, GivesEachPartsCrcBeforeItsBytes) {
  const size_t sizes[] = {1000, 3 * kBlock + 17, 40, 6 << 20, 2000, 9 << 20, 300, 5 * kBlock};
  for (int threads : kThreads) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Pictures p;
    for (size_t size : sizes) p.Add(size);
    PictureFeed feed(p.pages, threads);
    for (size_t i = 0; i < p.pages.size(); i++) {
      FeedFailure failure;
      uint64_t size = 0;
      uint32_t crc = 0;
      ASSERT_TRUE(feed.Facts(i, &size, &crc, &failure)) << i << ": " << failure.Reason(p.pages[i]);
      EXPECT_EQ(size, p.contents[i].size());
      EXPECT_EQ(crc, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(p.contents[i].data()),
                                    uInt(p.contents[i].size()))));
      bool ok = false;
      std::string got = ReadPage(feed, i, 65536, &failure, &ok);
      ASSERT_TRUE(ok) << i << ": " << failure.Reason(p.pages[i]);
      EXPECT_TRUE(got == p.contents[i]) << i;
    }
  }
}

// A part too large to hold whose bytes change between its CRC and its copy
// (same size, same start) fails as it ends: its header is wrong.
TEST(PictureFeed, FailsAtALargePartChangedBetweenItsCrcAndItsCopy) {
  Pictures p;
  p.Add(2000);
  p.Add(7 << 20);
  PictureFeed feed(p.pages, 0);  // every block read as it is asked for: the change comes in between
  FeedFailure failure;
  uint64_t size;
  uint32_t crc;
  bool ok = false;
  ASSERT_TRUE(feed.Facts(0, &size, &crc, &failure));
  ReadPage(feed, 0, 65536, &failure, &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(feed.Facts(1, &size, &crc, &failure));
  std::string changed = p.contents[1];
  changed[changed.size() / 2] ^= 1;
  WriteFileBytes(p.Name(1), changed);
  ReadPage(feed, 1, 65536, &failure, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(failure.Reason(p.pages[1]),
            "changed since it was read: other bytes when copied than when its CRC was taken");
}

TEST(PictureFeed, GivesEveryPageWholeAtEveryBlockEdge) {
  // Small files packed into blocks, files that fill a block to the byte or by
  // one less or more, files over several blocks; mostly small files, which
  // several lanes read, and mostly large ones, which one lane reads.
  const size_t sizes[] = {3, 2400, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 17, 5000,
                          kBlock - 2400, 2 * kBlock, 700};
  for (int small : {1000, 10}) {
    Pictures p;
    for (int round = 0; round < 6; round++)
      for (size_t size : sizes) p.Add(size);
    for (int i = 0; i < small; i++) p.Add(3 + size_t(i) * 37 % 3000);
    for (int threads : kThreads)
      for (size_t chunk : {size_t(8192), size_t(7), size_t(kBlock + 5)}) {
        SCOPED_TRACE(std::to_string(small) + " small files, read " + std::to_string(chunk) +
                     " bytes at a time, threads " + std::to_string(threads));
        ExpectAllRead(p, chunk, threads);
      }
  }
}

TEST(PictureFeed, ReadsASinglePicture) {
  for (size_t size : {size_t(3), kBlock, 2 * kBlock + 3}) {
    Pictures p;
    p.Add(size);
    ExpectAllRead(p, 8192, -1);
  }
}

// Parts of made bytes and ranges of their files, out of the files' order,
// across the blocks' edges, between whole files.
TEST(PictureFeed, GivesEachPartItsExtentsInOrder) {
  std::string made = std::string("\xFF\xD8\xFF", 3) + std::string(kBlock + 40, 'm');
  Pictures p;
  p.Add(5000);
  p.AddPart(3 * kBlock, made, {{Extent::kMade, 0, 20}, {Extent::kFile, 2 * kBlock + 5, 1000},
                               {Extent::kFile, 100, kBlock + 3}, {Extent::kMade, 20, 7},
                               {Extent::kFile, 0, 0}, {Extent::kFile, 3 * kBlock - 9, 9}});
  p.Add(kBlock - 10);
  p.AddPart(4000, made, {{Extent::kFile, 0, 10}, {Extent::kMade, 3, kBlock + 30}});  // over an edge
  for (int i = 0; i < 20; i++) p.AddPart(900, made, {{Extent::kMade, 0, 30}, {Extent::kFile, 50, 800}});
  p.Add(300);
  for (int threads : kThreads)
    for (size_t chunk : {size_t(8192), size_t(5)}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      ExpectAllRead(p, chunk, threads);
    }
}

// The pages of a multi-page file are read from the one open file: removed
// once its first page is copied, the file still gives the later ones (on the
// caller's thread, which reads each block only as it is asked for).
TEST(PictureFeed, ReadsTheLaterPagesOfAFileFromTheFileItOpened) {
  std::string made = std::string("\xFF\xD8\xFF", 3) + std::string(20, 'm');
  Pictures p;
  p.AddPart(3 * kBlock, made, {{Extent::kMade, 0, 23}, {Extent::kFile, 0, kBlock - 1000}});
  for (uint32_t k = 1; k < 3; k++) {
    auto part = std::make_unique<PicturePart>();
    part->made = made;
    part->extents = {{Extent::kMade, 0, 23}, {Extent::kFile, k * kBlock, kBlock - 1000}};
    PlannedPage page;
    page.source = p.pages[0].source;
    page.size = p.pages[0].size;
    page.pageOfFile = k;
    page.part = std::move(part);
    p.pages.push_back(std::move(page));
  }
  std::string file = ReadFileBytes(p.Name(0));
  p.contents.push_back(made.substr(0, 23) + file.substr(kBlock, kBlock - 1000));
  p.contents.push_back(made.substr(0, 23) + file.substr(2 * kBlock, kBlock - 1000));

  PictureFeed feed(p.pages, 0);
  for (size_t i = 0; i < p.pages.size(); i++) {
    FeedFailure failure;
    bool ok = false;
    std::string got = ReadPage(feed, i, 8192, &failure, &ok);
    ASSERT_TRUE(ok) << "page " << i << ": " << failure.Reason(p.pages[i]);
    EXPECT_TRUE(got == p.contents[i]) << "page " << i;
    if (i == 0) {
      ASSERT_EQ(std::remove(p.Name(0).c_str()), 0);
    }
  }
}

TEST(PictureFeed, PassesOverWhatIsLeftOfAPictureReadInPart) {
  Pictures p;
  for (int i = 0; i < 40; i++) p.Add(i % 3 == 0 ? 2 * kBlock + 9 : 300 + size_t(i));
  for (int threads : kThreads) {
    PictureFeed feed(p.pages, threads);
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
}

// A picture read only in part whose unread rest then fails: the block
// that failed holds the next pictures too, unread, so the next read fails
// rather than hand out what that block held before. On the caller's thread,
// which reads each block only as it is asked for, the file is cut short
// between the two.
TEST(PictureFeed, AFailureInTheUnreadRestOfAPictureFailsTheNextRead) {
  Pictures p;
  p.Add(kBlock + 1000);  // its last 1000 bytes share a block with the pages after it
  for (int i = 0; i < 5; i++) p.Add(900);
  PictureFeed feed(p.pages, 0);
  char buffer[64];
  FeedFailure failure;
  ASSERT_EQ(feed.Read(0, buffer, sizeof buffer, &failure), 64);
  WriteFileBytes(p.Name(0), p.contents[0].substr(0, kBlock + 500));
  EXPECT_EQ(feed.Read(1, buffer, sizeof buffer, &failure), -1);
}

// A picture over several blocks among many small ones (read by several
// lanes) stays on the lane whose file is open: every file is opened once,
// the system's own count of opens.
TEST(PictureFeed, OpensEachFileOnce) {
  Pictures p;
  for (int i = 0; i < 200; i++) p.Add(i % 50 == 7 ? 5 * kBlock + 11 : 300 + size_t(i));
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, p.dir.path().c_str(), IN_OPEN), 0);
  ExpectAllRead(p, 8192, -1);
  std::map<std::string, int> opens;
  alignas(inotify_event) char buffer[1 << 16];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
    for (char *at = buffer; at < buffer + n;) {
      const inotify_event *event = reinterpret_cast<const inotify_event *>(at);
      if (event->mask & IN_Q_OVERFLOW) ADD_FAILURE() << "events lost";
      if (event->len > 0) opens[event->name]++;
      at += sizeof(inotify_event) + event->len;
    }
  close(watch);
  EXPECT_EQ(opens.size(), p.pages.size());
  for (const auto &o : opens) EXPECT_EQ(o.second, 1) << o.first;
}

// Reads up to the page that fails: every page before it whole, that page
// failing with the feed's reason.
void ExpectFailureAt(const Pictures &p, size_t failing, int threads, FeedFailure *failure) {
  PictureFeed feed(p.pages, threads);
  for (size_t i = 0; i < failing; i++) {
    bool ok = false;
    ASSERT_EQ(ReadPage(feed, i, 8192, failure, &ok), p.contents[i]) << "page " << i;
    ASSERT_TRUE(ok) << "page " << i;
  }
  bool ok = true;
  ReadPage(feed, failing, 8192, failure, &ok);
  EXPECT_FALSE(ok);
}

TEST(PictureFeed, HandsOnAFailureAtItsPage) {
  for (int threads : kThreads)
    for (size_t missing : {size_t(0), size_t(1), size_t(17), size_t(29)}) {
      SCOPED_TRACE("page " + std::to_string(missing) + " missing, threads " + std::to_string(threads));
      Pictures p;
      for (int i = 0; i < 30; i++) p.Add(i % 8 == 0 ? kBlock + 1 : 1000);  // small: several lanes
      p.names[missing] += ".gone";
      FeedFailure failure;
      ExpectFailureAt(p, missing, threads, &failure);
      EXPECT_EQ(failure.cause, FeedFailure::kOpen);
      EXPECT_EQ(failure.system.kind, platform::ErrorKind::kNotFound);
      EXPECT_EQ(failure.Reason(p.pages[missing]), "No such file or directory");
    }
}

// A file changed after the plan read it fails at its page, by its size
// against the plan's or its first bytes against the planned format, where
// its end falls inside a block, at a block's last byte (the look past it a
// read of its own) or blocks later.
TEST(PictureFeed, FailsAtAPictureChangedSinceThePlan) {
  const std::string png("\x89PNG\r\n\x1A\n", 8);
  struct Case {
    const char *what;
    size_t planned;
    std::string now;
    const char *reason;
  } cases[] = {
      {"cut short", 17000, Bytes(100, 5), "changed since it was read: 100 bytes where 17000 were planned"},
      {"cut short over blocks", 3 * kBlock, Bytes(kBlock + 4, 5),
       "changed since it was read: 131076 bytes where 393216 were planned"},
      {"grown", 17000, Bytes(1 << 20, 5), "changed since it was read: more than the 17000 bytes planned"},
      {"grown by a byte", 1000, Bytes(1001, 5), "changed since it was read: more than the 1000 bytes planned"},
      {"grown at a block's end", kBlock, Bytes(kBlock + 1, 5),
       "changed since it was read: more than the 131072 bytes planned"},
      {"replaced by a PNG", 1000, png + Bytes(992, 5), "changed since it was read: no longer a JPEG file"},
  };
  for (const Case &c : cases)
    for (size_t at : {size_t(0), size_t(6)})
      for (int threads : kThreads) {
        SCOPED_TRACE(std::string(c.what) + " at page " + std::to_string(at) + ", threads " +
                     std::to_string(threads));
        Pictures p;
        for (int i = 0; i < 12; i++) p.Add(i == int(at) ? c.planned : 2000);
        WriteFileBytes(p.Name(at), c.now);
        FeedFailure failure;
        ExpectFailureAt(p, at, threads, &failure);
        EXPECT_EQ(failure.Reason(p.pages[at]), c.reason);
      }
}

// Pictures the archive stores as an earlier one are never read: the feed
// goes from the picture before them to the one after.
TEST(PictureFeed, PassesOverPicturesStoredAsAnEarlierOne) {
  Pictures p;
  for (int i = 0; i < 40; i++) p.Add(i % 5 == 0 ? kBlock + 3 : 900);
  std::vector<uint32_t> storedAs;
  for (uint32_t i = 0; i < 40; i++) storedAs.push_back(i % 3 == 1 ? i - 1 : i);
  for (size_t i = 0; i < 40; i++)
    if (storedAs[i] != i) p.names[i] += ".gone";  // a read of one would fail
  for (int threads : kThreads) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    PictureFeed feed(p.pages, threads, &storedAs);
    for (size_t i = 0; i < 40; i++) {
      if (storedAs[i] != i) continue;
      FeedFailure failure;
      bool ok = false;
      ASSERT_EQ(ReadPage(feed, i, 8192, &failure, &ok), p.contents[i]) << "page " << i;
      ASSERT_TRUE(ok) << "page " << i << ": " << failure.Reason(p.pages[i]);
    }
  }
}

// A shared part is hashed as its pieces are read, over as many blocks as it
// spans and among small parts on other lanes: the part as planned passes,
// one whose file was rewritten in place (a byte, blocks into it) fails at
// its last bytes.
TEST(PictureFeed, ChecksASharedPartAgainstItsPlannedHash) {
  const std::string made = std::string("\xFF\xD8\xFF", 3) + std::string(kBlock, 'm');
  for (int rewritten : {-1, 3, 10})
    for (int threads : kThreads) {
      SCOPED_TRACE("page " + std::to_string(rewritten) + " rewritten, threads " + std::to_string(threads));
      Pictures p;
      for (int i = 0; i < 30; i++) {
        if (i == 3) p.Add(3 * kBlock + 5);
        else if (i == 10) p.AddPart(2 * kBlock, made, {{Extent::kMade, 0, kBlock - 7}, {Extent::kFile, 9, 2 * kBlock - 9}});
        else p.Add(700 + size_t(i));
      }
      std::vector<PackagePlan::SharedHash> shared;
      for (uint32_t i : {3u, 10u, 20u}) {
        BytesHash h;
        h.Add(reinterpret_cast<const unsigned char *>(p.contents[i].data()), p.contents[i].size());
        shared.push_back(PackagePlan::SharedHash{i, h.Value()});
      }
      if (rewritten >= 0) {
        std::string file = ReadFileBytes(p.Name(size_t(rewritten)));
        file[kBlock + 100] ^= 1;
        WriteFileBytes(p.Name(size_t(rewritten)), file);
      }
      PictureFeed feed(p.pages, threads, nullptr, &shared);
      for (size_t i = 0; i < p.pages.size(); i++) {
        FeedFailure failure;
        bool ok = false;
        std::string got = ReadPage(feed, i, 8192, &failure, &ok);
        if (int(i) == rewritten) {
          EXPECT_FALSE(ok);
          EXPECT_EQ(failure.Reason(p.pages[i]), "changed since it was read: other bytes than the plan found");
          break;
        }
        ASSERT_TRUE(ok) << "page " << i << ": " << failure.Reason(p.pages[i]);
        ASSERT_TRUE(got == p.contents[i]) << "page " << i;
      }
    }
}

// A part made of new bytes and its file's bytes to the end (a JPEG given a
// segment of its own): the file grown or cut short since fails it too.
TEST(PictureFeed, FailsAtAPartWhoseFileChanged) {
  const std::string made = std::string("\xFF\xD8\xFF", 3) + std::string(30, 'j');
  for (size_t planned : {size_t(5000), kBlock + 100})
    for (size_t now : {planned + 1, planned - 10}) {
      SCOPED_TRACE(std::to_string(planned) + " bytes planned, " + std::to_string(now) + " there");
      Pictures p;
      p.Add(700);
      p.AddPart(planned, made, {{Extent::kMade, 0, made.size()}, {Extent::kFile, 2, planned - 2}});
      p.Add(800);
      WriteFileBytes(p.Name(1), Bytes(now, 1));
      for (int threads : kThreads) {
        FeedFailure failure;
        ExpectFailureAt(p, 1, threads, &failure);
        EXPECT_EQ(failure.change, now > planned ? FeedFailure::kLonger : FeedFailure::kShorter);
      }
    }
}

// A TIFF page's container copies ranges that need not include the file's
// start or end: the file is checked as it is opened, by its size and its own
// signature, so that one replaced since gives no page of whatever now lies
// at the planned offsets. The file stays as planned but for what each case
// changes.
TEST(PictureFeed, FailsAtAContainerWhoseFileIsReplaced) {
  const std::string tiff("II*\0", 4), made = tiff + std::string(60, 't');
  const struct {
    const char *what;
    size_t size;
    std::string start;
    FeedFailure::Change change;
    const char *reason;
  } cases[] = {
      {"a JPEG of its size", 6000, "\xFF\xD8\xFF", FeedFailure::kOtherKind,
       "changed since it was read: no longer a TIFF file"},
      {"as planned", 6000, tiff, FeedFailure::kNone, ""},
      {"grown", 6001, tiff, FeedFailure::kLonger, "changed since it was read: more than the 6000 bytes planned"},
      {"cut short", 5999, tiff, FeedFailure::kShorter,
       "changed since it was read: 5999 bytes where 6000 were planned"},
      {"cut to three bytes", 3, "II*", FeedFailure::kShorter,
       "changed since it was read: 3 bytes where 6000 were planned"},
  };
  for (const auto &c : cases)
    for (int threads : kThreads) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      Pictures p;
      p.Add(700);
      p.AddPart(6000, made, {{Extent::kMade, 0, made.size()}, {Extent::kFile, 300, 2000},
                             {Extent::kFile, 2500, 1000}});
      p.pages.back().header.format = ImageFormat::kTiff;
      p.Add(800);
      std::string now = Bytes(6001, 1);  // the planned file, and a byte more
      now.replace(0, 4, tiff);
      WriteFileBytes(p.Name(1), (c.start + now.substr(c.start.size())).substr(0, c.size));
      FeedFailure failure;
      if (c.change == FeedFailure::kNone) {
        ExpectAllRead(p, 8192, threads);
        continue;
      }
      ExpectFailureAt(p, 1, threads, &failure);
      EXPECT_EQ(failure.change, c.change);
      EXPECT_EQ(failure.Reason(p.pages[1]), c.reason);
    }
}

// A feed given up early, its readers waiting for room or still reading,
// stops them; the test's end is the proof (and the sanitizers' silence).
TEST(PictureFeed, StopsWhenGivenUpEarly) {
  Pictures p;
  for (int i = 0; i < 300; i++) p.Add(i % 10 == 0 ? 3 * kBlock : 2000);
  for (size_t readPages : {size_t(0), size_t(1), size_t(50)}) {
    PictureFeed feed(p.pages, -1);
    for (size_t i = 0; i < readPages; i++) {
      FeedFailure failure;
      bool ok = false;
      ASSERT_EQ(ReadPage(feed, i, 8192, &failure, &ok), p.contents[i]);
    }
  }
}

}  // namespace
