// The POSIX platform layer: arithmetic, temporary places and file moves, on
// the real file system.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/interrupt.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

/* ---- helpers ---- */

WideString Wide(const std::string &ascii) { return WideString(ascii.begin(), ascii.end()); }

std::string Narrow(const WideString &wide) { return utf::Encode(wide); }

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::set<std::string> Entries(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A fresh directory under `parent`, removed with everything in it.
struct Scratch {
  std::string path;  // with a trailing '/'

  explicit Scratch(const std::string &parent) {
    std::string name = parent + "/platform_test.XXXXXX";
    if (mkdtemp(&name[0])) path = name + "/";
  }
  ~Scratch() {
    if (!path.empty()) fs::remove_all(path);
  }
  bool Made() const { return !path.empty(); }
  std::string operator/(const std::string &name) const { return path + name; }
};

std::string BuildTemp() { return fs::temp_directory_path(); }

/* ---- MulDiv ---- */

TEST(MulDiv, RoundsHalvesAwayFromZeroForEverySign) {
  const struct {
    int32_t a, b, c, expected;
  } cases[] = {
      {1, 773, 2, 387},       {-1, 773, 2, -387},     {1, -773, 2, -387},
      {1, 773, -2, -387},     {-1, -773, -2, -387},   {-1, -773, 2, 387},
      {600, 1102, 1000, 661}, {1000, 773, 600, 1288}, {2, 1, 4, 1},
      {-2, 1, 4, -1},         {1, 1, 4, 0},           {3, 1, 4, 1},
      {5, 1, 3, 2},           {4, 1, 3, 1},           {-5, 1, 3, -2},
      {-4, 1, 3, -1},         {7, 7, 7, 7},           {0, 5, -3, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(platform::MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

TEST(MulDiv, UsesA64BitProductAndRejectsWhatDoesNotFit) {
  const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const struct {
    int32_t a, b, c, expected;
  } cases[] = {
      {0, 1102, 0, -1},                 // no divisor
      {kMax, 1, 0, -1},
      {100000, 100000, 10, 1000000000},  // product beyond 32 bits, quotient not
      {kMax, kMax, kMax, kMax},
      {kMax, 2, 1, -1},
      {kMax, kMax, 1, -1},
      {kMin, 1, 1, kMin},               // the most negative result still fits
      {kMin, 3, 3, kMin},
      {kMin, kMin, kMin, kMin},
      {kMin, -1, 1, -1},                // 2^31 does not
      {kMin, 1, -1, -1},
      {kMin, kMin, 2, -1},
      {kMin, 1, 2, -1073741824},
      {1, kMin, -2, 1073741824},
      {kMin, 1, kMin, 1},
      {1, 1, kMin, 0},
      {1073741824, 1, kMin, -1},        // -0.5
      {-1073741824, 1, kMin, 1},        // +0.5
      {-1, 1, -1, 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(platform::MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

/* ---- errors ---- */

TEST(ErrorText, NamesTheFailureOnOneLine) {
  Scratch scratch(BuildTemp());
  ASSERT_TRUE(scratch.Made());
  EXPECT_FALSE(platform::RemoveFile(Wide(scratch / "missing")));
  ASSERT_EQ(platform::LastError().code, uint32_t(ENOENT));
  EXPECT_EQ(platform::LastError().kind, platform::ErrorKind::kNotFound);
  EXPECT_EQ(platform::ErrorText(platform::LastError()), std::strerror(ENOENT));
}

/* ---- temporary folder ---- */

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *value = std::getenv("TMPDIR");
    hadTmpdir_ = value != nullptr;
    if (value) saved_ = value;
  }
  void TearDown() override {
    if (hadTmpdir_) setenv("TMPDIR", saved_.c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  bool hadTmpdir_ = false;
  std::string saved_;
};

TEST_F(TempFolder, FollowsTmpdirElseTmpAndEndsWithASlash) {
  const struct {
    const char *tmpdir;  // nullptr: unset
    WideString expected;
  } cases[] = {
      {"/var/spool/x", u"/var/spool/x/"},
      {"/var/spool/x/", u"/var/spool/x/"},
      {"/tmp/\xC3\xA9t\xC3\xA9", u"/tmp/\u00E9t\u00E9/"},  // a UTF-8 name, widened
      {"", u"/tmp/"},
      {nullptr, u"/tmp/"},
  };
  for (const auto &c : cases) {
    if (c.tmpdir) setenv("TMPDIR", c.tmpdir, 1);
    else unsetenv("TMPDIR");
    WideString folder;
    ASSERT_TRUE(platform::TempFolder(folder));
    EXPECT_EQ(folder, c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

/* ---- private directory and reserved names ---- */

class TempPlaces : public ::testing::Test {
 protected:
  Scratch scratch_{BuildTemp()};
  void SetUp() override { ASSERT_TRUE(scratch_.Made()); }
};

TEST_F(TempPlaces, PrivateDirIsOwnerOnlyUniqueAndNamedByPrefix) {
  mode_t saved = umask(0777);  // a umask must not leave it unusable
  WideString first, second;
  bool made = platform::MakePrivateDir(Wide(scratch_.path), u"XPS", first) &&
              platform::MakePrivateDir(Wide(scratch_.path), u"XPS", second);
  umask(saved);
  ASSERT_TRUE(made) << platform::ErrorText(platform::LastError());
  EXPECT_NE(first, second);
  for (const WideString &dir : {first, second}) {
    std::string path = Narrow(dir);
    EXPECT_EQ(path.rfind(scratch_ / "XPS", 0), 0u) << path;
    EXPECT_EQ(path.back(), '/');
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

TEST_F(TempPlaces, PrivateDirUnderAFolderWithoutTrailingSlash) {
  std::string folder = scratch_.path.substr(0, scratch_.path.size() - 1);
  WideString dir;
  ASSERT_TRUE(platform::MakePrivateDir(Wide(folder), u"p", dir));
  EXPECT_EQ(Narrow(dir).rfind(folder + "/p", 0), 0u) << Narrow(dir);
}

TEST_F(TempPlaces, RemovePrivateDirTakesItsFilesWithIt) {
  WideString dir, reserved;
  ASSERT_TRUE(platform::MakePrivateDir(Wide(scratch_.path), u"XPS", dir));
  ASSERT_TRUE(platform::ReserveTempName(dir, u"XPS", reserved));
  WriteAll(Narrow(dir) + "archive.xps.AbCdEf", "partial output");
  ASSERT_EQ(symlink(scratch_.path.c_str(), (Narrow(dir) + "link").c_str()), 0);
  WriteAll(scratch_ / "outside", "kept");

  EXPECT_TRUE(platform::RemovePrivateDir(dir));
  EXPECT_FALSE(Exists(Narrow(dir)));
  EXPECT_EQ(ReadAll(scratch_ / "outside"), "kept") << "the link was followed";
}

TEST_F(TempPlaces, RemovePrivateDirFailsWhileTheDirectoryStays) {
  WideString dir;
  ASSERT_TRUE(platform::MakePrivateDir(Wide(scratch_.path), u"XPS", dir));
  ASSERT_EQ(mkdir((Narrow(dir) + "sub").c_str(), 0700), 0);
  EXPECT_FALSE(platform::RemovePrivateDir(dir));
  EXPECT_TRUE(Exists(Narrow(dir) + "sub"));

  EXPECT_FALSE(platform::RemovePrivateDir(Wide(scratch_ / "never-made/")));
  EXPECT_EQ(platform::LastError().code, uint32_t(ENOENT));
}

/* ---- the cleanup record a signal handler removes by ---- */

using platform::RecordedPath;

TEST_F(TempPlaces, RecordNamesThePrivateDirUntilTheWriterRemovesIt) {
  platform::CleanupRecord record;
  WideString dir;
  ASSERT_TRUE(platform::MakePrivateDir(Wide(scratch_.path), u"XPS", dir, &record));
  std::string path = Narrow(dir);
  path.pop_back();  // the folder's own name, which fits wherever the folder does
  EXPECT_EQ(record.folder.state.load(), RecordedPath::kHeld);
  EXPECT_EQ(std::string(record.folder.path), path);
  EXPECT_TRUE(platform::RemovePrivateDir(dir, &record));
  EXPECT_EQ(record.folder.state.load(), RecordedPath::kFree);
}

// What the handler does mid-conversion: the folder goes with every file in
// it, more than one read of the folder returns, and so does the copy.
TEST_F(TempPlaces, RemoveRecordedTakesTheFolderWithItsFilesAndTheCopy) {
  platform::CleanupRecord record;
  WideString dir;
  ASSERT_TRUE(platform::MakePrivateDir(Wide(scratch_.path), u"XPS", dir, &record));
  for (int i = 0; i < 300; i++) WriteAll(Narrow(dir) + std::string(200, 'f') + std::to_string(i), "x");
  WriteAll(scratch_ / ".toxps.AbCdEf", "copy");
  ASSERT_TRUE(platform::Hold(&record.copy, (scratch_ / ".toxps.AbCdEf").c_str()));

  platform::RemoveRecorded(&record);
  EXPECT_EQ(Entries(scratch_.path), std::set<std::string>());
  EXPECT_EQ(record.folder.state.load(), RecordedPath::kFree);
  EXPECT_EQ(record.copy.state.load(), RecordedPath::kFree);
  EXPECT_FALSE(platform::RemovePrivateDir(dir, &record));  // the writer's own removal finds it gone
}

TEST(CleanupRecord, OneHolderAtATimeAndOnlyItReleases) {
  platform::CleanupRecord record;
  EXPECT_TRUE(platform::Usable(record));
  EXPECT_TRUE(platform::Hold(&record.folder, "/tmp/XPSaaaaaa"));
  EXPECT_FALSE(platform::Hold(&record.folder, "/tmp/XPSbbbbbb"));  // a concurrent conversion
  platform::Release(&record.folder, "/tmp/XPSbbbbbb");
  EXPECT_EQ(record.folder.state.load(), RecordedPath::kHeld);
  EXPECT_EQ(std::string(record.folder.path), "/tmp/XPSaaaaaa");
  platform::Release(&record.folder, "/tmp/XPSaaaaaa");
  EXPECT_EQ(record.folder.state.load(), RecordedPath::kFree);

  std::string tooLong(platform::kRecordedPathBytes, 'x');  // never recorded cut short
  EXPECT_FALSE(platform::Hold(&record.copy, tooLong.c_str()));
  EXPECT_EQ(record.copy.state.load(), RecordedPath::kFree);
  EXPECT_FALSE(platform::Hold(nullptr, "/tmp/XPSaaaaaa"));
  record.version++;
  EXPECT_FALSE(platform::Usable(record));
}

TEST_F(TempPlaces, ReserveTempNameCreatesAnEmptyFileUnderANewName) {
  WideString first, second;
  ASSERT_TRUE(platform::ReserveTempName(Wide(scratch_.path), u"XPS", first));
  ASSERT_TRUE(platform::ReserveTempName(Wide(scratch_.path), u"XPS", second));
  EXPECT_NE(first, second);
  for (const WideString &name : {first, second}) {
    std::string path = Narrow(name);
    EXPECT_EQ(path.rfind(scratch_ / "XPS", 0), 0u) << path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
  }
}

TEST_F(TempPlaces, ReserveTempNameFailsInAMissingFolder) {
  WideString name;
  EXPECT_FALSE(platform::ReserveTempName(Wide(scratch_ / "missing/"), u"XPS", name));
  EXPECT_EQ(platform::LastError().code, uint32_t(ENOENT));
}

/* ---- files ---- */

class Files : public TempPlaces {};

TEST_F(Files, RemoveFileRefusesANameWithAnEmbeddedZero) {
  WriteAll(scratch_ / "a", "x");
  WideString cut = Wide(scratch_ / "a");
  cut += WideString(u"\0b", 2);
  EXPECT_FALSE(platform::RemoveFile(cut));
  EXPECT_EQ(platform::LastError().code, uint32_t(EINVAL));
  EXPECT_TRUE(Exists(scratch_ / "a")) << "deleted the file the name was cut to";
  EXPECT_TRUE(platform::RemoveFile(Wide(scratch_ / "a")));
  EXPECT_FALSE(Exists(scratch_ / "a"));
}

TEST_F(Files, OpenForReadingIsBinaryAndReportsTheError) {
  WriteAll(scratch_ / "bytes", std::string("\r\n\0\x1A", 4));
  FILE *file = platform::OpenForReading((scratch_ / "bytes").c_str());
  ASSERT_NE(file, nullptr);
  char buffer[8];
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 4u);
  std::fclose(file);
  EXPECT_EQ(platform::OpenForReading((scratch_ / "missing").c_str()), nullptr);
  EXPECT_EQ(platform::LastError().code, uint32_t(ENOENT));
}

TEST_F(Files, MoveReplacesAnExistingFile) {
  WriteAll(scratch_ / "new", "new content");
  WriteAll(scratch_ / "\xC3\xA9.xps", "old content");
  ASSERT_TRUE(platform::MoveFileReplace(Wide(scratch_ / "new"), Wide(scratch_.path) + u"\u00E9.xps"));
  EXPECT_EQ(ReadAll(scratch_ / "\xC3\xA9.xps"), "new content");
  EXPECT_EQ(Entries(scratch_.path), std::set<std::string>{"\xC3\xA9.xps"});
}

TEST_F(Files, MoveIntoAMissingFolderLeavesEverythingAsItWas) {
  WriteAll(scratch_ / "new", "new content");
  EXPECT_FALSE(platform::MoveFileReplace(Wide(scratch_ / "new"), Wide(scratch_ / "missing/doc.xps")));
  EXPECT_EQ(platform::LastError().code, uint32_t(ENOENT));
  EXPECT_EQ(ReadAll(scratch_ / "new"), "new content");
  EXPECT_EQ(Entries(scratch_.path), std::set<std::string>{"new"});
}

/* ---- moves across file systems ---- */

// Two scratch folders on different file systems, when this machine has them.
class AcrossFileSystems : public ::testing::Test {
 protected:
  std::vector<std::unique_ptr<Scratch>> places_;
  Scratch *from_ = nullptr, *to_ = nullptr;

  void SetUp() override {
    const char *candidates[] = {"/dev/shm", "/run/user", "/var/tmp", "/tmp"};
    places_.push_back(std::make_unique<Scratch>(fs::current_path()));
    places_.push_back(std::make_unique<Scratch>(BuildTemp()));
    for (const char *c : candidates) places_.push_back(std::make_unique<Scratch>(c));
    for (auto &a : places_)
      for (auto &b : places_)
        if (!from_ && a->Made() && b->Made() && Device(a->path) != Device(b->path)) from_ = a.get(), to_ = b.get();
    if (!from_) GTEST_SKIP() << "no two writable folders on different file systems among the build folder, "
                                "the temporary folder, /dev/shm, /run/user, /var/tmp and /tmp";
    std::printf("moving from %s to %s\n", from_->path.c_str(), to_->path.c_str());
  }

  static dev_t Device(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
  }
};

TEST_F(AcrossFileSystems, MoveCopiesReplacesAndRemovesTheSource) {
  std::string content(200000, '\0');
  for (size_t i = 0; i < content.size(); i++) content[i] = char(i * 7 % 251);
  WriteAll(*from_ / "new", content);
  ASSERT_EQ(chmod((*from_ / "new").c_str(), 0640), 0);
  WriteAll(*to_ / "doc.xps", "old content");

  ASSERT_TRUE(platform::MoveFileReplace(Wide(*from_ / "new"), Wide(*to_ / "doc.xps")))
      << platform::ErrorText(platform::LastError());
  EXPECT_EQ(ReadAll(*to_ / "doc.xps"), content);
  struct stat st;
  ASSERT_EQ(stat((*to_ / "doc.xps").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(Exists(*from_ / "new"));
  EXPECT_EQ(Entries(to_->path), std::set<std::string>{"doc.xps"});
}

TEST_F(AcrossFileSystems, CopyIsRecordedOnlyWhileItExists) {
  platform::CleanupRecord record;
  WriteAll(*from_ / "new", "new content");
  ASSERT_TRUE(platform::MoveFileReplace(Wide(*from_ / "new"), Wide(*to_ / "doc.xps"), &record));
  EXPECT_EQ(record.copy.state.load(), RecordedPath::kFree);
  EXPECT_EQ(std::string(record.copy.path).rfind(to_->path + ".toxps.", 0), 0u) << record.copy.path;
  ASSERT_EQ(mkdir((*to_ / "folder.xps").c_str(), 0700), 0);
  WriteAll(*from_ / "new", "new content");
  EXPECT_FALSE(platform::MoveFileReplace(Wide(*from_ / "new"), Wide(*to_ / "folder.xps"), &record));
  EXPECT_EQ(record.copy.state.load(), RecordedPath::kFree);
  EXPECT_EQ(Entries(to_->path), (std::set<std::string>{"doc.xps", "folder.xps"}));
}

TEST_F(AcrossFileSystems, FailedMoveLeavesTargetAndSourceAndNoCopy) {
  WriteAll(*from_ / "new", "new content");
  ASSERT_EQ(mkdir((*to_ / "doc.xps").c_str(), 0700), 0);  // a folder cannot be replaced by a file
  WriteAll(*to_ / "doc.xps/inside", "old content");

  EXPECT_FALSE(platform::MoveFileReplace(Wide(*from_ / "new"), Wide(*to_ / "doc.xps")));
  EXPECT_EQ(ReadAll(*to_ / "doc.xps/inside"), "old content");
  EXPECT_EQ(ReadAll(*from_ / "new"), "new content");
  EXPECT_EQ(Entries(to_->path), std::set<std::string>{"doc.xps"});
}

TEST_F(AcrossFileSystems, MissingSourceLeavesTargetAndNoCopy) {
  WriteAll(*to_ / "doc.xps", "old content");
  EXPECT_FALSE(platform::MoveFileReplace(Wide(*from_ / "missing"), Wide(*to_ / "doc.xps")));
  EXPECT_EQ(platform::LastError().code, uint32_t(ENOENT));
  EXPECT_EQ(ReadAll(*to_ / "doc.xps"), "old content");
  EXPECT_EQ(Entries(to_->path), std::set<std::string>{"doc.xps"});
}

}  // namespace
