// Pictures stored once: which parts the plan joins (a file named twice or
// copied, a TIFF's pages of the same bytes, IFDs that share a page's strips),
// which it keeps apart however their hashes fall, and how much of one file
// its parts may copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "jpeg_fixture.h"
#include "tiff_fixture.h"
#include "xps/plan.h"
#include "xps/stored_once.h"

namespace {

void Put(std::string *s, uint64_t v, int size) {
  for (int i = 0; i < size; i++) s->push_back(char(v >> (8 * i) & 0xFF));
}

// A little-endian TIFF of `ifds` gray pages that all name one strip of
// width x height bytes; each page states its own resolution when
// `ownResolution`, else all are alike.
std::string SharedStripTiff(int ifds, uint32_t width, uint32_t height, bool ownResolution) {
  std::string t("II*\0", 4);
  const uint32_t strip = 8, bytes = width * height;
  Put(&t, strip + bytes, 4);
  for (uint32_t i = 0; i < bytes; i++) t.push_back(char(i * 7 % 251));
  for (int k = 0; k < ifds; k++) {
    const uint32_t at = uint32_t(t.size()), values = at + 2 + 12 * 12 + 4;
    const uint32_t next = k + 1 < ifds ? values + 16 : 0;
    const uint32_t dpi = ownResolution ? 300 + uint32_t(k) : 300;
    Put(&t, 12, 2);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
      Put(&t, tag, 2), Put(&t, type, 2), Put(&t, 1, 4), Put(&t, value, 4);
    };
    entry(256, 4, width), entry(257, 4, height), entry(258, 3, 8), entry(259, 3, 1);
    entry(262, 3, 1), entry(273, 4, strip), entry(277, 3, 1), entry(278, 4, height);
    entry(279, 4, bytes), entry(282, 5, values), entry(283, 5, values + 8), entry(296, 3, 2);
    Put(&t, next, 4);
    Put(&t, dpi, 4), Put(&t, 1, 4), Put(&t, dpi, 4), Put(&t, 1, 4);
  }
  return t;
}

struct Planned {
  SourceList sources;  // the plan names its files by these
  PackagePlan plan;
  XpsError error;
  bool ok = false;
  size_t Images() const {
    size_t n = 0;
    for (const PlannedPart &p : plan.parts) n += p.content == PartContent::kImage;
    return n;
  }
  std::vector<uint32_t> StoredAs() const {
    std::vector<uint32_t> s;
    for (size_t i = 0; i < plan.pages.size(); i++) s.push_back(plan.StoredAs(i));
    return s;
  }
};

Planned Plan(SourceList sources, bool storeOnce, int threads = -1) {
  Planned p;
  p.sources = std::move(sources);  // a deque keeps its strings in place as it moves
  XpsOptions options;
  options.storeOnce = storeOnce;
  p.ok = PlanPackage(p.sources, nullptr, options, nullptr, threads, &p.plan, &p.error);
  return p;
}

class StoredOnce : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    TiffSpec a, b, c;
    b.width = 40, c.height = 30, c.compression = 5;
    const std::string three = MakeTiff({a, b, c});
    WriteFileBytes(*dir_ / "three.tif", three);
    WriteFileBytes(*dir_ / "copy.tif", three);
    WriteFileBytes(*dir_ / "alike.tif", MakeTiff({a, a, a}));
    TiffSpec gray = a;
    gray.pixels.assign(size_t(a.width) * a.height, 9);
    WriteFileBytes(*dir_ / "pixels.tif", MakeTiff({a, gray}));
    WriteFileBytes(*dir_ / "shared.tif", SharedStripTiff(3, 64, 48, false));
    WriteFileBytes(*dir_ / "a.jpg", MakeJpeg(JpegSpec()));
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Path(const std::string &name) { return *dir_ / name; }
  static ScratchDir *dir_;
};

ScratchDir *StoredOnce::dir_ = nullptr;

TEST_F(StoredOnce, TiffPagesOfTheSameBytesAreOnePart) {
  const struct {
    const char *what;
    std::vector<std::string> files;
    std::vector<uint32_t> storedAs;
    bool read;  // joined by comparing bytes, so the copy checks the shared parts
  } cases[] = {
      {"named twice", {"three.tif", "three.tif"}, {0, 1, 2, 0, 1, 2}, false},
      {"by another name", {"three.tif", "./three.tif"}, {0, 1, 2, 0, 1, 2}, true},
      {"and its copy", {"a.jpg", "three.tif", "copy.tif"}, {0, 1, 2, 3, 1, 2, 3}, true},
      {"and its copy named twice", {"three.tif", "copy.tif", "copy.tif"}, {0, 1, 2, 0, 1, 2, 0, 1, 2}, true},
      {"pages alike", {"alike.tif", "a.jpg"}, {0, 0, 0, 3}, true},
      {"pages alike but their pixels", {"pixels.tif"}, {0, 1}, false},
      {"IFDs sharing their strips", {"shared.tif", "shared.tif"}, {0, 0, 0, 0, 0, 0}, false},
  };
  for (const auto &c : cases)
    for (bool storeOnce : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (storeOnce ? "" : ", each stored apart"));
      SourceList sources;
      for (const std::string &f : c.files) sources.push_back(dir_->path() + "/" + f);
      Planned p = Plan(sources, storeOnce);
      ASSERT_TRUE(p.ok) << p.error.Text();
      std::vector<uint32_t> storedAs = c.storedAs;
      if (!storeOnce)
        for (size_t i = 0; i < storedAs.size(); i++) storedAs[i] = uint32_t(i);
      EXPECT_EQ(p.StoredAs(), storedAs);
      size_t parts = 0;
      for (size_t i = 0; i < storedAs.size(); i++) parts += storedAs[i] == i;
      EXPECT_EQ(p.Images(), parts);
      EXPECT_EQ(!p.plan.sharedHashes.empty(), storeOnce && c.read);
    }
}

// A file of 80 IFDs naming one strip of 1 MB: 80 MB in the document from a
// file of one, past what a file's parts may copy (its size again, or
// 64 MiB). Pages that are the same bytes are one part, which copies it once.
TEST_F(StoredOnce, StripsSharedByPagesOfOtherPartsAreRefused) {
  WriteFileBytes(Path("own.tif"), SharedStripTiff(80, 1024, 1024, true));
  WriteFileBytes(Path("alike80.tif"), SharedStripTiff(80, 1024, 1024, false));
  const std::string refused = "TIFF pages that share their strips: the document would copy " +
                              std::to_string(80 << 20) + " bytes of this file of ";
  // 129 pages of one strip of 512 KB: 64.5 MiB, within 64 MiB over the file.
  WriteFileBytes(Path("own129.tif"), SharedStripTiff(129, 512, 1024, true));
  const struct {
    const char *file;
    bool storeOnce;
    size_t images;  // 0: refused
  } cases[] = {{"own.tif", true, 0},      {"own.tif", false, 0},    {"alike80.tif", true, 2},
               {"alike80.tif", false, 0}, {"own129.tif", false, 130}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.storeOnce ? "" : ", each stored apart"));
    Planned p = Plan({Path("a.jpg"), Path(c.file)}, c.storeOnce);
    EXPECT_EQ(p.ok, c.images > 0);
    if (c.images > 0) {
      EXPECT_EQ(p.Images(), c.images);
      continue;
    }
    EXPECT_EQ(p.error.what, "page 2: '" + Path(c.file) + "'");
    EXPECT_EQ(p.error.reason, refused + std::to_string(ReadFileBytes(Path(c.file)).size()));
  }
  // Pages that share no strip copy the file once, however many there are.
  TiffSpec page;
  page.width = 1024, page.height = 1024;
  WriteFileBytes(Path("many.tif"), MakeTiff(std::vector<TiffSpec>(70, page)));
  Planned many = Plan({Path("many.tif")}, false);
  EXPECT_TRUE(many.ok) << many.error.Text();
}

// A TIFF's pages alike but for their orientation have one container (it
// states none: the page turns the picture), so they are one part; each page
// is still turned as its own tag says, as when each is stored apart.
TEST_F(StoredOnce, PagesOfOnePartKeepTheirOwnOrientation) {
  std::vector<TiffSpec> pages(3);
  pages[1].orientation = 6, pages[2].orientation = 3;
  WriteFileBytes(Path("turned.tif"), MakeTiff(pages));
  auto texts = [](const Planned &p) {
    std::vector<std::string> t;
    for (const PlannedPart &part : p.plan.parts)
      if (part.content == PartContent::kPage) t.push_back(PartText(p.plan, part));
    return t;
  };
  Planned once = Plan({Path("turned.tif")}, true), apart = Plan({Path("turned.tif")}, false);
  ASSERT_TRUE(once.ok) << once.error.Text();
  ASSERT_TRUE(apart.ok) << apart.error.Text();
  EXPECT_EQ(once.StoredAs(), (std::vector<uint32_t>{0, 0, 0}));
  std::vector<std::string> shown = texts(once), own = texts(apart);
  ASSERT_EQ(shown.size(), 3u);
  ASSERT_EQ(own.size(), 3u);
  EXPECT_EQ(own[0].find("Transform"), std::string::npos);
  EXPECT_NE(own[1].find("Transform=\"0,1,-1,0,"), std::string::npos) << own[1];
  EXPECT_NE(own[2].find("Transform=\"-1,0,0,-1,"), std::string::npos) << own[2];
  for (size_t i = 0; i < 3; i++) {
    std::string expected = own[i];
    const std::string name = "Images/" + std::to_string(i + 1) + ".TIF";
    ASSERT_NE(expected.find(name), std::string::npos) << expected;
    expected.replace(expected.find(name), name.size(), "Images/1.TIF");
    EXPECT_EQ(shown[i], expected) << "page " << i + 1;
  }
}

// The hash of bytes added in any pieces is the hash of them all at once: the
// plan adds blocks, the copy the pieces its own blocks hold.
TEST(BytesHash, IsTheSameForAnyPieces) {
  std::string bytes;
  for (int i = 0; i < 1000; i++) bytes.push_back(char(i * 37 % 256));
  const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data());
  for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(64), size_t(1000)}) {
    BytesHash whole;
    whole.Add(b, n);
    for (size_t piece : {size_t(1), size_t(3), size_t(8), size_t(13)}) {
      BytesHash pieces;
      for (size_t at = 0; at < n; at += piece) pieces.Add(b + at, std::min(piece, n - at));
      EXPECT_EQ(pieces.Value(), whole.Value()) << n << " bytes in pieces of " << piece;
    }
  }
  BytesHash one, other;  // the length counts: zeros are not padding
  one.Add(b, 3);
  std::string zeros = bytes.substr(0, 3) + std::string(1, '\0');
  other.Add(reinterpret_cast<const unsigned char *>(zeros.data()), 4);
  EXPECT_NE(one.Value(), other.Value());
}

// A hash that mixes each word into a state of one word, as the search once
// had: any change to one word is undone by a chosen next word.
uint64_t OneWordMix(const std::string &s) {
  auto mix = [](uint64_t h, uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  };
  uint64_t h = 1469598103934665603ull;
  for (size_t k = 0; k < s.size(); k += 8) {
    uint64_t w = 0;
    std::memcpy(&w, s.data() + k, std::min<size_t>(8, s.size() - k));
    h = mix(h, w);
  }
  return mix(h, s.size());
}

// Two JPEGs of one size whose comments differ in two words, chosen so that a
// one-word state comes out the same.
void CollidingJpegs(std::string *a, std::string *b) {
  std::string jpeg = MakeJpeg(JpegSpec());
  std::string com("\xFF\xFE\x00\x24", 4);  // its 34 bytes from offset 6
  com += std::string(34, 'c');
  *a = jpeg.substr(0, 2) + com + jpeg.substr(2);
  *b = *a;
  uint64_t h = 1469598103934665603ull, w1, w2;
  std::memcpy(&w1, a->data(), 8);
  auto mix = [](uint64_t h, uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  };
  h = mix(h, w1);  // the state before the word at 8
  std::memcpy(&w1, a->data() + 8, 8);
  std::memcpy(&w2, a->data() + 16, 8);
  uint64_t changed = w1 ^ 0x0101010101010101ull;
  uint64_t undo = mix(h, changed) ^ mix(h, w1) ^ w2;
  std::memcpy(&(*b)[8], &changed, 8);
  std::memcpy(&(*b)[16], &undo, 8);
}

TEST_F(StoredOnce, TwoWordsChangedDoNotCollide) {
  std::string a, b;
  CollidingJpegs(&a, &b);
  ASSERT_NE(a, b);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(OneWordMix(a), OneWordMix(b));  // the pair is what it is meant to be
  BytesHash ha, hb;
  ha.Add(reinterpret_cast<const unsigned char *>(a.data()), a.size());
  hb.Add(reinterpret_cast<const unsigned char *>(b.data()), b.size());
  EXPECT_NE(ha.Value(), hb.Value());
}

// With no bit of the hash kept, every part of a size falls together and only
// the comparisons tell them apart: same-size pictures that differ stay
// apart, the same bytes are joined, whole files and TIFF containers; and of
// one file, only the same ranges and made bytes are joined unread (the pages
// of pixels.tif, alike but for their strips, are each the bytes of another
// file's page).
TEST_F(StoredOnce, JoinsOnlyWhatTheComparisonFindsTheSame) {
  std::string a, b;
  CollidingJpegs(&a, &b);
  WriteFileBytes(Path("com-a.jpg"), a);
  WriteFileBytes(Path("com-b.jpg"), b);
  WriteFileBytes(Path("com-c.jpg"), a);
  TiffSpec one, other;
  other.pixels.assign(size_t(one.width) * one.height, 9);
  WriteFileBytes(Path("one.tif"), MakeTiff({one, one}));
  WriteFileBytes(Path("other.tif"), MakeTiff({other, other}));
  SourceList sources{Path("com-a.jpg"), Path("com-b.jpg"), Path("com-c.jpg"), Path("one.tif"),
                     Path("other.tif"), Path("pixels.tif"), Path("com-b.jpg")};
  for (uint64_t bits : {~0ull, 0ull})
    for (int threads : {-1, 0}) {
      SCOPED_TRACE("hash bits " + std::to_string(bits) + ", threads " + std::to_string(threads));
      Planned p = Plan(sources, false);
      ASSERT_TRUE(p.ok) << p.error.Text();
      ASSERT_EQ(p.plan.pages.size(), 10u);
      ASSERT_EQ(p.plan.pages[3].PartSize(), p.plan.pages[5].PartSize());
      ASSERT_TRUE(FindSameBytes(&p.plan, threads, &p.error, bits)) << p.error.Text();
      EXPECT_EQ(p.StoredAs(), (std::vector<uint32_t>{0, 1, 0, 3, 3, 5, 5, 3, 5, 1}));
      std::vector<uint32_t> shared;
      for (const PackagePlan::SharedHash &s : p.plan.sharedHashes) shared.push_back(s.picture);
      EXPECT_EQ(shared, (std::vector<uint32_t>{0, 2, 3, 4, 5, 6, 7, 8}));  // both sides, none unread
    }
}

}  // namespace
