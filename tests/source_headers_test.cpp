// The headers read on several threads come back as one reader would give
// them: each page its own file's header, in page order, up to the first page
// that fails and no further, with libjpeg's lines held for that order.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "jpeg_fixture.h"
#include "xps/source_headers.h"

namespace {

const char kWarning[] = "Corrupt JPEG data: 3 extraneous bytes before marker 0xc0\n";

struct Visit {
  size_t page;
  bool ok, openFailed;
  std::string reason, kept;
};

// Enough pages for many runs, so that the readers share them; each page's
// width tells its file.
struct Sources {
  ScratchDir dir;
  SourceList list;
  std::map<size_t, std::string> replaced;  // page → the bytes written instead
  int threads = -1;
  bool goOn = false;  // a visitor that answers true even for a failed page

  explicit Sources(size_t n, std::map<size_t, std::string> r = {}) : replaced(std::move(r)) {
    for (size_t i = 0; i < n; i++) {
      std::string name = dir / ("p" + std::to_string(i) + ".jpg");
      auto other = replaced.find(i);
      WriteFileBytes(name, other != replaced.end() ? other->second : Jpeg(i));
      list.push_back(name);
    }
  }
  static std::string Jpeg(size_t i) {
    JpegSpec spec;
    spec.width = int(1 + i % 97);
    spec.height = 3;
    return MakeJpeg(spec);
  }
  static std::string Warned(size_t i) {
    std::string jpeg = Jpeg(i);
    return jpeg.insert(jpeg.find("\xFF\xC0"), "\x01\x02\x03");
  }

  bool Read(std::vector<PlannedPage> *pages, std::vector<Visit> *visits) {
    pages->clear();
    pages->resize(list.size());
    return ReadSourceHeaders(list, nullptr, pages, threads, [&](size_t i, const SourceRead &r) {
      visits->push_back(Visit{i, r.ok, r.openFailed, r.reason, r.kept});
      return r.ok || goOn;
    });
  }
};

TEST(ReadSourceHeaders, GivesEveryPageItsOwnHeaderInOrder) {
  for (int threads : {-1, 0, 1})
    for (size_t n : {size_t(0), size_t(1), size_t(64), size_t(65), size_t(3001)}) {
      SCOPED_TRACE(std::to_string(n) + " pages, threads " + std::to_string(threads));
      Sources s(n);
      s.threads = threads;
      std::vector<PlannedPage> pages;
      std::vector<Visit> visits;
      ASSERT_TRUE(s.Read(&pages, &visits));
      ASSERT_EQ(visits.size(), n);
      for (size_t i = 0; i < n; i++) {
        ASSERT_EQ(visits[i].page, i);
        ASSERT_TRUE(visits[i].ok && visits[i].kept.empty()) << "page " << i;
        ASSERT_EQ(pages[i].source.str(), s.list[i]);
        ASSERT_EQ(pages[i].header.width, int(1 + i % 97)) << "page " << i;
        ASSERT_EQ(pages[i].size, Sources::Jpeg(i).size()) << "page " << i;
      }
    }
}

// Pages 1500 and 2600 fail too, and may well be read before 700: the first
// failure in page order is the one given, and nothing after it is visited,
// also when the visitor would go on past it.
TEST(ReadSourceHeaders, StopsAtTheFirstFailingPageInOrder) {
  Sources s(3000, {{5, Sources::Warned(5)},
                   {300, Sources::Warned(300)},
                   {700, "not a picture"},
                   {1500, "not one either"},
                   {1600, Sources::Warned(1600)}});
  s.list[2600] += ".gone";
  for (int threads : {-1, 0})
    for (bool goOn : {false, true}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + (goOn ? ", the visitor goes on" : ""));
      s.threads = threads;
      s.goOn = goOn;
      std::vector<PlannedPage> pages;
      std::vector<Visit> visits;
      ASSERT_FALSE(s.Read(&pages, &visits));
      ASSERT_EQ(visits.size(), 701u);
      for (size_t i = 0; i < 700; i++) {
        ASSERT_EQ(visits[i].page, i);
        ASSERT_TRUE(visits[i].ok);
        EXPECT_EQ(visits[i].kept, i == 5 || i == 300 ? kWarning : "") << "page " << i;
      }
      EXPECT_EQ(visits[700].page, 700u);
      EXPECT_FALSE(visits[700].ok);
      EXPECT_EQ(visits[700].reason.rfind("not a picture of a kind this program reads", 0), 0u);
    }
}

TEST(ReadSourceHeaders, SaysWhichFilesCouldNotBeOpened) {
  Sources s(200);
  s.list[130] += ".gone";
  std::vector<PlannedPage> pages;
  std::vector<Visit> visits;
  ASSERT_FALSE(s.Read(&pages, &visits));
  ASSERT_EQ(visits.size(), 131u);
  EXPECT_TRUE(visits[130].openFailed);
  EXPECT_EQ(visits[130].reason, "No such file or directory");
}

// A caller that stops at a page of its own choosing stops the reading there.
TEST(ReadSourceHeaders, StopsWhereTheCallerStops) {
  Sources s(1000);
  std::vector<PlannedPage> pages(s.list.size());
  size_t visited = 0;
  EXPECT_FALSE(ReadSourceHeaders(s.list, nullptr, &pages, -1, [&](size_t i, const SourceRead &) {
    visited++;
    return i < 400;
  }));
  EXPECT_EQ(visited, 401u);
}

}  // namespace
