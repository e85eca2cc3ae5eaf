// The written package read back: parts, order, bytes, and what a
// failed call leaves behind.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "files.h"
#include "fixed_parts_fixture.h"
#include "jpeg_fixture.h"
#include "package_reader.h"
#include "page_texts.h"
#include "scoped_env.h"
#include "tiff_fixture.h"
#include "writer/writer.h"
#include "xps/xps_internal.h"

namespace {


// Runs each test with a temporary folder of its own, so leftovers show.
class Package : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkdir(tmp_.c_str(), 0700), 0); }
  std::string Path(const std::string &name) { return dir_ + "/" + name; }
  std::string Jpeg(const std::string &name, int width, int height, int dpi) {
    JpegSpec spec;
    spec.width = width;
    spec.height = height;
    spec.jfifUnit = 1;
    spec.jfifX = spec.jfifY = dpi;
    WriteFileBytes(Path(name), MakeJpeg(spec));
    return Path(name);
  }
  bool Write(const std::string &destination, SourceList sources) {
    testing::internal::CaptureStderr();
    XpsError error;
    bool ok = WriteXpsPackage(destination, sources, XpsOptions(), XpsContext(), &error);
    err_ = testing::internal::GetCapturedStderr() + error.Text();
    return ok;
  }

  ScratchDir scratch_;
  const std::string dir_ = scratch_.path(), tmp_ = scratch_ / "tmp";
  ScopedEnv tmpdir_{"TMPDIR", tmp_.c_str()};
  std::string err_;
};

TEST_F(Package, WithoutSourcesHoldsTheEightDocumentParts) {
  ASSERT_TRUE(Write(Path("empty.xps"), {}));
  std::vector<PackageEntry> entries = ReadPackage(Path("empty.xps"));
  ASSERT_EQ(entries.size(), 8u);
  ExpectFixedParts(entries);
  EXPECT_EQ(entries[7].data, DocumentText(0));
  EXPECT_EQ(ListFolder(tmp_), Names());
}

TEST_F(Package, PagesFollowTheirSourcesInOrder) {
  const int dpis[] = {72, 96, 300, 96, 96, 96, 96, 96, 96, 150};
  SourceList sources;
  for (int i = 0; i < 10; i++)
    sources.push_back(Jpeg("p" + std::to_string(i) + ".jpg", 40 + i, 30, dpis[i]));
  ASSERT_TRUE(Write(Path("ten.xps"), sources)) << err_;
  std::vector<PackageEntry> e = ReadPackage(Path("ten.xps"));
  ASSERT_EQ(e.size(), 38u);
  ExpectFixedParts(e);
  EXPECT_EQ(e[7].data, DocumentText(10));
  for (int i = 1; i <= 10; i++) {
    const PackageEntry &image = e[7 + i], &rels = e[17 + i], &page = e[27 + i];
    std::string n = std::to_string(i);
    EXPECT_EQ(image.name, "Documents/1/Resources/Images/" + n + ".JPG");
    EXPECT_EQ(image.data, ReadFileBytes(sources[i - 1])) << "stored unchanged";
    EXPECT_EQ(image.method, kStored);
    EXPECT_EQ(rels.name, "Documents/1/Pages/_rels/" + n + ".fpage.rels");
    EXPECT_EQ(rels.data, PageRelsText(i));
    EXPECT_EQ(page.name, "Documents/1/Pages/" + n + ".fpage");
    EXPECT_EQ(page.data, PageText(i, 40 + i - 1, 30, dpis[i - 1], dpis[i - 1]));
    EXPECT_EQ(page.method, kDeflated);
  }
  EXPECT_EQ(ListFolder(tmp_), Names());
}

// Stored images around the output window's size: an entry's data ends
// inside the window, at its edge or across it.
TEST_F(Package, LargeImagesArriveWhole) {
  const size_t sizes[] = {1000, 200 << 10, (256 << 10) - 100, (256 << 10) + 1, 1 << 20, 3 << 20, 5000};
  std::string jpeg = MakeJpeg(JpegSpec());
  SourceList sources;
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
    std::string bytes = jpeg;
    for (size_t k = 0; bytes.size() < sizes[i]; k++) bytes.push_back(char(k * 131 + i));  // after EOI
    sources.push_back(Path("big" + std::to_string(i) + ".jpg"));
    WriteFileBytes(sources.back(), bytes);
  }
  ASSERT_TRUE(Write(Path("big.xps"), sources)) << err_;
  std::vector<PackageEntry> e = ReadPackage(Path("big.xps"));
  ASSERT_EQ(e.size(), 8 + 3 * sources.size());
  ExpectFixedParts(e);
  for (size_t i = 0; i < sources.size(); i++)
    EXPECT_EQ(e[8 + i].data, ReadFileBytes(sources[i])) << sizes[i];
}

// A name is the system's bytes: one that is not UTF-8 (Latin-1 from an old
// archive) opens like any other, as picture and as destination.
TEST_F(Package, NamesThatAreNotUtf8Convert) {
  std::string picture = Jpeg("caf\xE9.jpg", 20, 20, 96);
  ASSERT_TRUE(Write(Path("d\xE9j\xE0.xps"), {picture})) << err_;
  std::vector<PackageEntry> e = ReadPackage(Path("d\xE9j\xE0.xps"));
  ASSERT_EQ(e.size(), 11u);
  EXPECT_EQ(e[8].data, ReadFileBytes(picture));
  EXPECT_EQ(ListFolder(tmp_), Names());
}

TEST_F(Package, ReplacesAnExistingDocument) {
  WriteFileBytes(Path("out.xps"), "old");
  ASSERT_TRUE(Write(Path("out.xps"), {Jpeg("a.jpg", 20, 20, 96)}));
  std::vector<PackageEntry> e = ReadPackage(Path("out.xps"));
  EXPECT_EQ(e.size(), 11u);
  ExpectFixedParts(e);
}

// Every failure leaves the old document and an empty temporary folder.
TEST_F(Package, FailureLeavesTheDestinationAsItWas) {
  std::string good = Jpeg("good.jpg", 20, 20, 96);
  WriteFileBytes(Path("text.jpg"), "not a picture");
  JpegSpec spec;
  std::string cut = MakeJpeg(spec).substr(0, 100);
  WriteFileBytes(Path("cut.jpg"), cut);
  const struct {
    const char *what;
    std::string destination;
    SourceList sources;
    const char *message;
  } cases[] = {
      {"missing source", Path("out.xps"), {good, Path("missing.jpg")}, "missing.jpg': No such file"},
      {"not a JPEG", Path("out.xps"), {good, Path("text.jpg")}, "text.jpg"},
      {"cut short", Path("out.xps"), {Path("cut.jpg")}, "cut.jpg"},
      {"missing source named in Latin-1", Path("out.xps"), {good, dir_ + "/caf\xE9.jpg"},
       "/caf\\xE9.jpg': No such file"},
      {"destination folder missing", Path("no/out.xps"), {good}, "no/out.xps': No such file"},
      {"destination is a folder", dir_, {good}, "': Is a directory"},
  };
  for (const auto &c : cases) {
    WriteFileBytes(Path("out.xps"), "old document");
    EXPECT_FALSE(Write(c.destination, c.sources)) << c.what;
    EXPECT_NE(err_.find(c.message), std::string::npos) << c.what << ": " << err_;
    EXPECT_EQ(ReadFileBytes(Path("out.xps")), "old document") << c.what;
    EXPECT_EQ(ListFolder(tmp_), Names()) << c.what;
  }
}

// Events that ask to stop once `after` questions have been answered: during
// the plan (a question after each page) or while the parts are copied.
class StoppingEvents : public XpsEvents {
 public:
  explicit StoppingEvents(int after) : after_(after) {}
  void Planned(size_t, size_t, const std::string &) override {}
  bool StopRequested() override { return ++asked_ > after_; }
  int asked() const { return asked_; }

 private:
  int after_, asked_ = 0;
};

TEST_F(Package, AStopRequestFailsTheCallAndLeavesNothing) {
  SourceList sources;
  for (int i = 0; i < 4; i++) sources.push_back(Jpeg("p" + std::to_string(i) + ".jpg", 300, 200, 96));
  StoppingEvents never(1 << 30);
  XpsContext context;
  context.events = &never;
  XpsError error;
  ASSERT_TRUE(WriteXpsPackage(Path("counted.xps"), sources, XpsOptions(), context, &error));
  const int planQuestions = int(sources.size()), all = never.asked();
  ASSERT_EQ(all, planQuestions + 8 + 3 * 4) << "once after each page, then as each part opens";
  for (int after : {0, 2, planQuestions, all - 1}) {
    WriteFileBytes(Path("out.xps"), "old document");
    StoppingEvents stopping(after);
    context.events = &stopping;
    EXPECT_FALSE(WriteXpsPackage(Path("out.xps"), sources, XpsOptions(), context, &error)) << after;
    EXPECT_EQ(error.kind, XpsErrorKind::kStopped) << after;
    EXPECT_EQ(error.Text(), StoppedError().Text()) << after;
    EXPECT_EQ(stopping.asked(), after + 1) << "stops at the first yes";
    EXPECT_EQ(ReadFileBytes(Path("out.xps")), "old document") << after;
    EXPECT_EQ(ListFolder(tmp_), Names()) << after;
  }
}

// Written unnamed beside the destination (Linux's O_TMPFILE), the archive
// needs no temporary folder; where there are no unnamed files a missing one
// fails the call, as the reliability tests' fault table shows.
TEST_F(Package, NeedsNoTemporaryFolderWhereItIsWrittenUnnamed) {
  tmpdir_.Set(Path("gone").c_str());
  EXPECT_TRUE(Write(Path("out.xps"), {})) << err_;
  EXPECT_EQ(ListFolder(dir_), (Names{"out.xps", "tmp"}));
}

}  // namespace

namespace {

struct stat Lstat(const std::string &path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A link names where the document goes: the file at its final target is
// replaced beside itself and the links stay links.
TEST_F(Package, SymbolicLinksAreFollowedAndKept) {
  std::string jpeg = Jpeg("a.jpg", 20, 20, 96);
  ASSERT_EQ(mkdir(Path("docs").c_str(), 0755), 0);
  WriteFileBytes(Path("docs/real.xps"), "old document");
  ASSERT_EQ(symlink("docs/real.xps", Path("hop.xps").c_str()), 0);  // relative to the link
  ASSERT_EQ(symlink(Path("hop.xps").c_str(), Path("link.xps").c_str()), 0);
  ASSERT_EQ(symlink("docs/new.xps", Path("dangling.xps").c_str()), 0);

  ASSERT_TRUE(Write(Path("link.xps"), {jpeg})) << err_;
  EXPECT_TRUE(S_ISLNK(Lstat(Path("link.xps")).st_mode));
  EXPECT_TRUE(S_ISLNK(Lstat(Path("hop.xps")).st_mode));
  EXPECT_EQ(ReadPackage(Path("docs/real.xps")).size(), 11u) << "the target holds the new document";

  ASSERT_TRUE(Write(Path("dangling.xps"), {jpeg})) << err_;
  EXPECT_TRUE(S_ISLNK(Lstat(Path("dangling.xps")).st_mode));
  EXPECT_EQ(ReadPackage(Path("docs/new.xps")).size(), 11u);
  EXPECT_EQ(ListFolder(tmp_), Names());
}

// A link another user made is followed unless it sits in a sticky folder
// anyone may write, of which neither the caller nor the link's owner is the
// owner (the kernel's rule for /tmp); these are followed.
TEST_F(Package, LinksInSharedFoldersThatMayBeFollowedAre) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make another user's links";
  const uid_t other = 65534;
  const struct {
    const char *name;
    mode_t mode;
    uid_t folderOwner, linkOwner;
  } cases[] = {
    {"the caller's own link", 01777, 0, 0},
    {"the folder owner's link", 01777, other, other},
    {"a folder that is not sticky", 0777, 0, other},
    {"a sticky folder only its group may write", 01775, 0, other},
  };
  std::string jpeg = Jpeg("a.jpg", 20, 20, 96);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = Path(std::string("shared-") + std::to_string(&c - cases));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(symlink("target.xps", (folder + "/link.xps").c_str()), 0);
    ASSERT_EQ(lchown((folder + "/link.xps").c_str(), c.linkOwner, c.linkOwner), 0);
    ASSERT_TRUE(Write(folder + "/link.xps", {jpeg})) << err_;
    EXPECT_TRUE(S_ISLNK(Lstat(folder + "/link.xps").st_mode));
    EXPECT_EQ(ReadPackage(folder + "/target.xps").size(), 11u);
  }
  EXPECT_EQ(ListFolder(tmp_), Names());
}

TEST_F(Package, ReplacedDocumentKeepsItsPermissionsAndOwner) {
  std::string jpeg = Jpeg("a.jpg", 20, 20, 96);
  WriteFileBytes(Path("private.xps"), "old document");
  ASSERT_EQ(chmod(Path("private.xps").c_str(), 0600), 0);
  bool root = geteuid() == 0;
  const uid_t other = 65534;  // nobody
  if (root) {
    ASSERT_EQ(chown(Path("private.xps").c_str(), other, other), 0);
  }
  ASSERT_TRUE(Write(Path("private.xps"), {jpeg})) << err_;
  struct stat st = Lstat(Path("private.xps"));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(st.st_uid, other);
    EXPECT_EQ(st.st_gid, other);
  }

  mode_t old = umask(027);
  bool written = Write(Path("fresh.xps"), {jpeg});
  umask(old);
  ASSERT_TRUE(written) << err_;
  EXPECT_EQ(Lstat(Path("fresh.xps")).st_mode & 07777, 0640u) << "0666 less the umask";

  // A new document in a folder that hands its group on takes that group, as
  // a file made there would (the archive was made in the temporary folder).
  const gid_t group = root ? other : getegid();
  ASSERT_EQ(mkdir(Path("grouped").c_str(), 0755), 0);
  ASSERT_EQ(chown(Path("grouped").c_str(), geteuid(), group), 0);
  ASSERT_EQ(chmod(Path("grouped").c_str(), 02775), 0);
  ASSERT_TRUE(Write(Path("grouped/new.xps"), {jpeg})) << err_;
  EXPECT_EQ(Lstat(Path("grouped/new.xps")).st_gid, group);
}

// Does `change` once the last page is planned, before anything is written.
class AfterThePlan : public XpsEvents {
 public:
  explicit AfterThePlan(std::function<void()> change) : change_(std::move(change)) {}
  void Planned(size_t page, size_t count, const std::string &) override {
    if (page == count) change_();
  }

 private:
  std::function<void()> change_;
};

// A picture changed between the plan and the copy fails the call at its
// page, naming it and its file with the reason, and leaves nothing: gone,
// cut short, grown, or replaced by another kind; early or late in the
// archive, with helpers or without.
TEST_F(Package, APictureChangedAfterThePlanFailsAtItsPage) {
  JpegSpec spec;
  spec.width = 300;
  spec.height = 200;
  const std::string jpeg = MakeJpeg(spec);
  const struct {
    const char *what;
    std::function<void(const std::string &)> change;
    std::string reason;
  } cases[] = {
      {"removed", [](const std::string &f) { ASSERT_EQ(unlink(f.c_str()), 0); },
       "No such file or directory"},
      {"cut short", [&](const std::string &f) { WriteFileBytes(f, jpeg.substr(0, 100)); },
       "changed since it was read: 100 bytes where " + std::to_string(jpeg.size()) + " were planned"},
      {"grown", [&](const std::string &f) { WriteFileBytes(f, jpeg + std::string(1 << 20, 'x')); },
       "changed since it was read: more than the " + std::to_string(jpeg.size()) + " bytes planned"},
      {"replaced by a PNG", [&](const std::string &f) {
         std::string png = jpeg;
         png.replace(0, 8, "\x89PNG\r\n\x1A\n", 8);
         WriteFileBytes(f, png);
       }, "changed since it was read: no longer a JPEG file"},
  };
  for (const auto &c : cases)
    for (size_t page : {size_t(2), size_t(40)})
      for (int threads : {-1, 0}) {
        SCOPED_TRACE(std::string(c.what) + ", page " + std::to_string(page) + ", threads " +
                     std::to_string(threads));
        SourceList sources;
        for (int i = 1; i <= 40; i++) {
          sources.push_back(Path("p" + std::to_string(i) + ".jpg"));
          WriteFileBytes(sources.back(), jpeg);
        }
        WriteFileBytes(Path("out.xps"), "old document");
        AfterThePlan events([&] { c.change(sources[page - 1]); });
        XpsContext context;
        context.events = &events;
        context.threads = threads;
        XpsError error;
        EXPECT_FALSE(WriteXpsPackage(Path("out.xps"), sources, XpsOptions(), context, &error));
        EXPECT_EQ(error.what, "page " + std::to_string(page) + ": '" + sources[page - 1] + "'");
        EXPECT_EQ(error.reason, c.reason);
        EXPECT_EQ(ReadFileBytes(Path("out.xps")), "old document");
        EXPECT_EQ(ListFolder(tmp_), Names());
      }
}

// A multi-page TIFF's pages are containers made here around ranges of the
// file: one replaced after the plan by bytes that are no TIFF, or by another
// TIFF of another size, fails at the file's first page, rather than give
// pages of whatever lies at the planned offsets now.
TEST_F(Package, AMultiPageTiffReplacedAfterThePlanFailsAtItsFirstPage) {
  TiffSpec small, large;
  large.width = 40, large.height = 30;
  const std::string tiff = MakeTiff({small, large, small}), other = MakeTiff({large, small, large});
  ASSERT_NE(tiff.size(), other.size());
  const struct {
    const char *what;
    std::string now, reason;
  } cases[] = {
      {"no TIFF", std::string("\xFF\xD8\xFF\xE0", 4) + tiff.substr(4),
       "changed since it was read: no longer a TIFF file"},
      {"another TIFF", other,
       "changed since it was read: " +
           (other.size() < tiff.size() ? std::to_string(other.size()) + " bytes where " + std::to_string(tiff.size()) + " were planned"
                                       : "more than the " + std::to_string(tiff.size()) + " bytes planned")},
  };
  for (const auto &c : cases)
    for (int threads : {-1, 0}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      SourceList sources{Jpeg("a.jpg", 30, 20, 96), Path("pages.tif")};
      WriteFileBytes(sources[1], tiff);
      WriteFileBytes(Path("out.xps"), "old document");
      AfterThePlan events([&] { WriteFileBytes(sources[1], c.now); });
      XpsContext context;
      context.events = &events;
      context.threads = threads;
      XpsError error;
      EXPECT_FALSE(WriteXpsPackage(Path("out.xps"), sources, XpsOptions(), context, &error));
      EXPECT_EQ(error.what, "page 2: '" + sources[1] + "'");
      EXPECT_EQ(error.reason, c.reason);
      EXPECT_EQ(ReadFileBytes(Path("out.xps")), "old document");
      EXPECT_EQ(ListFolder(tmp_), Names());
    }
}

// Does `change` once the plan is made, pictures compared, before the first
// part is written: at the second question whether to stop after the last page
// is planned (the first is the plan's own).
class AfterTheSearch : public XpsEvents {
 public:
  explicit AfterTheSearch(std::function<void()> change) : change_(std::move(change)) {}
  void Planned(size_t page, size_t count, const std::string &) override { last_ = page == count; }
  bool StopRequested() override {
    if (last_ && ++asked_ == 2) change_();
    return false;
  }

 private:
  std::function<void()> change_;
  bool last_ = false;
  int asked_ = 0;
};

// Pictures joined by comparing their bytes are checked: the part as it is
// copied, the files stored as it once the copy is done (nothing else reads
// them again). Either rewritten in place since (same size, same kind) fails
// the call at its page, rather than show one file's bytes for another's.
TEST_F(Package, ASharedPartRewrittenAfterThePlanFails) {
  const std::string jpeg = MakeJpeg(JpegSpec());
  std::string rewritten = jpeg;
  rewritten[jpeg.size() / 2] ^= 0x10;
  TiffSpec page, changed;
  changed.pixels.assign(size_t(page.width) * page.height, 9);
  const std::string tiff = MakeTiff({page, page, changed}), otherTiff = MakeTiff({changed, page, changed});
  ASSERT_EQ(tiff.size(), otherTiff.size());
  const struct {
    const char *what, *first, *copy;
    std::string was, now;
    int changed;  // the page whose file is rewritten, and fails; 0: none fails
    int rewritten = 0;
  } cases[] = {
      {"a JPEG", "a.jpg", "b.jpg", jpeg, rewritten, 1},
      {"a JPEG rewritten as it was", "a.jpg", "b.jpg", jpeg, jpeg, 0},
      {"a JPEG's copy", "a.jpg", "b.jpg", jpeg, rewritten, 2, 1},
      {"a TIFF's pages", "a.tif", "b.tif", tiff, otherTiff, 1},
      {"a TIFF's copy", "a.tif", "b.tif", tiff, otherTiff, 4, 1},
  };
  for (const auto &c : cases)
    for (int threads : {-1, 0}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      SourceList sources{Path(c.first), Path(c.copy)};
      WriteFileBytes(sources[0], c.was);
      WriteFileBytes(sources[1], c.was);
      WriteFileBytes(Path("out.xps"), "old document");
      AfterTheSearch events([&] { WriteFileBytes(sources[size_t(c.rewritten)], c.now); });
      XpsContext context;
      context.events = &events;
      context.threads = threads;
      XpsOptions options;
      options.storeOnce = true;
      XpsError error;
      EXPECT_EQ(WriteXpsPackage(Path("out.xps"), sources, options, context, &error), c.changed == 0)
          << error.Text();
      if (c.changed == 0) {
        EXPECT_EQ(EntryData(ReadPackage(Path("out.xps")), "Documents/1/Resources/Images/1.JPG"), jpeg);
        continue;
      }
      EXPECT_EQ(error.what, "page " + std::to_string(c.changed) + ": '" + sources[size_t(c.rewritten)] + "'");
      EXPECT_EQ(error.reason, "changed since it was read: other bytes than the plan found");
      EXPECT_EQ(ReadFileBytes(Path("out.xps")), "old document");
      EXPECT_EQ(ListFolder(tmp_), Names());
    }
}

// Each picture is opened twice, once for its header and once to be copied,
// however many helpers read them: the system's own count of opens.
TEST_F(Package, OpensEachPictureTwice) {
  ASSERT_EQ(mkdir(Path("pictures").c_str(), 0700), 0);
  SourceList sources;
  for (int i = 0; i < 300; i++)  // small: read by several helpers at once
    sources.push_back(Jpeg("pictures/p" + std::to_string(i) + ".jpg", 8 + i % 50, 8, 96));
  for (int threads : {-1, 0, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, Path("pictures").c_str(), IN_OPEN), 0);
    XpsContext context;
    context.threads = threads;
    XpsError error;
    ASSERT_TRUE(WriteXpsPackage(Path("out.xps"), sources, XpsOptions(), context, &error))
        << error.Text();
    std::map<std::string, int> opens;
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
      for (char *p = buffer; p < buffer + n;) {
        const inotify_event *event = reinterpret_cast<const inotify_event *>(p);
        if (event->mask & IN_Q_OVERFLOW) ADD_FAILURE() << "events lost";
        if (event->len > 0) opens[Path("pictures/") + event->name]++;
        p += sizeof(inotify_event) + event->len;
      }
    close(watch);
    ASSERT_EQ(opens.size(), sources.size());
    for (const std::string &source : sources) EXPECT_EQ(opens[source], 2) << source;
  }
}

// The threads of this process, as the system lists them.
size_t ThreadCount() { return ListFolder("/proc/self/task").size(); }

// Counts the process's threads at each event, while the headers are read and
// while the pictures are copied.
class ThreadWatch : public XpsEvents {
 public:
  void Planned(size_t, size_t, const std::string &) override { Look(); }
  void Written(size_t, size_t, const std::string &, uint64_t) override { Look(); }
  size_t most = 0;

 private:
  void Look() { most = std::max(most, ThreadCount()); }
};

// No thread asked for, none is started: every step on the caller's; by
// default the helpers are there, and all gone once the call returns.
TEST_F(Package, ThreadsZeroRunsEverythingOnTheCallersThread) {
  SourceList sources;
  for (int i = 0; i < 200; i++) sources.push_back(Jpeg("p" + std::to_string(i) + ".jpg", 8 + i, 8, 96));
  size_t before = ThreadCount();
  for (int threads : {0, -1}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ThreadWatch watch;
    XpsContext context;
    context.events = &watch;
    context.threads = threads;
    XpsError error;
    ASSERT_TRUE(WriteXpsPackage(Path("out.xps"), sources, XpsOptions(), context, &error)) << error.Text();
    EXPECT_TRUE(threads == 0 ? watch.most == before : watch.most > before)
        << watch.most << " threads at most, " << before << " before";
    EXPECT_EQ(ThreadCount(), before);
  }
}

}  // namespace
