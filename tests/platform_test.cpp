// The POSIX platform layer: arithmetic, temporary places, the archive's file,
// workers and file moves, on the real file system.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;

/* ---- helpers ---- */

// The folder as the platform layer takes it: with its trailing '/'.
std::string Folder(const ScratchDir &dir) { return dir.path() + "/"; }

/* ---- MulDiv ---- */

TEST(MulDiv, RoundsHalvesAwayFromZeroForEverySign) {
  // One row for each mix of signs around 1 * 773 / 2 = 386.5, which must become 387, or -387 when
  // an odd number of the operands is negative. The small divisors probe both sides of the half:
  // 1/4 gives 0, 2/4 gives 1, and 4/3 gives 1 where 5/3 gives 2.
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

// The value -1 has two meanings here: it reports a zero divisor or a quotient outside 32 bits, and
// it is also the ordinary result of -0.5 rounded away from zero. A caller can't tell the two apart
// from the value alone.
TEST(MulDiv, UsesA64BitProductAndRejectsWhatDoesNotFit) {
  // The range is lopsided: INT32_MIN is -2^31, but INT32_MAX is 2^31 - 1. So kMin * 1 / 1 fits
  // while kMin * -1 / 1 does not. The largest product, kMin * kMin = 2^62, still fits a signed
  // 64-bit integer.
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
  ScratchDir scratch;
  // The failing call must leave its error behind in LastError, and reading it must not clear it,
  // since it is read several times below.
  EXPECT_FALSE(platform::RemoveFile(scratch / "missing"));
  ASSERT_EQ(platform::LastError().code, uint32_t(ENOENT));
  EXPECT_EQ(platform::LastError().kind, platform::ErrorKind::kNotFound);
  // The text is exactly the system's message, with no path, code or line end added to it.
  EXPECT_EQ(platform::ErrorText(platform::LastError()), std::strerror(ENOENT));
}

/* ---- temporary folder ---- */

TEST(TempFolder, FollowsTmpdirElseTmpAndEndsWithASlash) {
  // An empty TMPDIR counts as unset, and a slash is added only where the value has none. The test
  // creates none of these folders, so the answer has to come from the variable's text.
  const struct {
    const char *tmpdir;  // nullptr: unset
    const char *expected;
  } cases[] = {
      {"/var/spool/x", "/var/spool/x/"},
      {"/var/spool/x/", "/var/spool/x/"},
      {"/tmp/\xC3\xA9t\xC3\xA9", "/tmp/\xC3\xA9t\xC3\xA9/"},
      {"/tmp/\xE9t\xE9", "/tmp/\xE9t\xE9/"},  // Latin-1: the system's bytes, whatever they mean
      {"", "/tmp/"},
      {nullptr, "/tmp/"},
  };
  ScopedEnv tmpdir("TMPDIR", nullptr);
  for (const auto &c : cases) {
    tmpdir.Set(c.tmpdir);
    // A new string for each row, so that no result can be left over from the row before.
    std::string folder;
    ASSERT_TRUE(platform::TempFolder(folder));
    EXPECT_EQ(folder, c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

/* ---- private directory and reserved names ---- */

class TempPlaces : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each test gets its own scratch folder
  // and can compare the folder's whole listing.
  ScratchDir scratch_;
};

TEST_F(TempPlaces, PrivateDirIsOwnerOnlyUniqueAndNamedByPrefix) {
  // With all permission bits masked, a directory created with mode 0700 would end up with mode 0.
  // The exact 0700 expected below therefore can't come from the creation mode alone.
  mode_t saved = umask(0777);  // a umask must not leave it unusable
  std::string first, second;
  bool made = platform::MakePrivateDir(Folder(scratch_), "XPS", first) &&
              platform::MakePrivateDir(Folder(scratch_), "XPS", second);
  // The umask belongs to the whole process, so it is put back before the first ASSERT. A failed
  // ASSERT returns at once and would leave 0777 in force for the tests that follow.
  umask(saved);
  ASSERT_TRUE(made) << platform::ErrorText(platform::LastError());
  EXPECT_NE(first, second);
  for (const std::string &path : {first, second}) {
    // Calling rfind with position 0 can match only at the start, so the result 0 means "begins
    // with" this prefix.
    EXPECT_EQ(path.rfind(scratch_ / "XPS", 0), 0u) << path;
    EXPECT_EQ(path.back(), '/');
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 also keeps the set-user, set-group and sticky bits, so none of them may be
    // set either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

TEST_F(TempPlaces, PrivateDirUnderAFolderWithoutTrailingSlash) {
  std::string dir;
  // The folder is passed without its slash. If the layer simply joined the strings, the new
  // directory would land beside the scratch folder instead of inside it.
  ASSERT_TRUE(platform::MakePrivateDir(scratch_.path(), "p", dir));
  EXPECT_EQ(dir.rfind(scratch_ / "p", 0), 0u) << dir;
}

TEST_F(TempPlaces, RemovePrivateDirTakesItsFilesWithIt) {
  std::string dir, reserved;
  ASSERT_TRUE(platform::MakePrivateDir(Folder(scratch_), "XPS", dir));
  ASSERT_TRUE(platform::ReserveTempName(dir, "XPS", reserved));
  WriteFileBytes(dir + "archive.xps.AbCdEf", "partial output");
  // The link points back at the scratch folder, which holds the file "outside". Removal must
  // delete the link itself; entering it would delete files that don't belong to the private
  // directory.
  ASSERT_EQ(symlink(scratch_.path().c_str(), (dir + "link").c_str()), 0);
  WriteFileBytes(scratch_ / "outside", "kept");

  EXPECT_TRUE(platform::RemovePrivateDir(dir));
  EXPECT_FALSE(Exists(dir));
  EXPECT_EQ(ReadFileBytes(scratch_ / "outside"), "kept") << "the link was followed";
}

TEST_F(TempPlaces, RemovePrivateDirFailsWhileTheDirectoryStays) {
  std::string dir;
  ASSERT_TRUE(platform::MakePrivateDir(Folder(scratch_), "XPS", dir));
  // Removal takes files and links but does not go down into subfolders. The nested folder stays,
  // so its parent can't be removed either, and the call must say so by returning false.
  ASSERT_EQ(mkdir((dir + "sub").c_str(), 0700), 0);
  EXPECT_FALSE(platform::RemovePrivateDir(dir));
  EXPECT_TRUE(Exists(dir + "sub"));

  // A directory that isn't there is a failure and not a silent success, and the reason stays
  // readable in LastError.
  EXPECT_FALSE(platform::RemovePrivateDir(scratch_ / "never-made/"));
  EXPECT_EQ(platform::LastError().code, uint32_t(ENOENT));
}

/* ---- the cleanup record a signal handler removes by ---- */

using platform::RecordedPath;

TEST_F(TempPlaces, RecordNamesThePrivateDirUntilTheWriterRemovesIt) {
  platform::CleanupRecord record;
  std::string dir;
  // The record is an optional last argument. When it is passed, creating the directory also claims
  // the record's folder slot, so that a handler can find the path.
  ASSERT_TRUE(platform::MakePrivateDir(scratch_.path(), "XPS", dir, &record));
  std::string path = dir.substr(0, dir.size() - 1);  // the folder's own name, which fits wherever the folder does
  EXPECT_EQ(record.folder.state.load(), RecordedPath::kHeld);
  EXPECT_EQ(std::string(record.folder.path), path);
  // Passing the same record to the removal frees the slot once the directory is gone. Without
  // that, the slot would stay held and refuse the next Hold.
  EXPECT_TRUE(platform::RemovePrivateDir(dir, &record));
  EXPECT_EQ(record.folder.state.load(), RecordedPath::kFree);
}

// What the handler does mid-conversion: the folder goes with every file in
// it, more than one read of the folder returns, and so does the copy.
TEST_F(TempPlaces, RemoveRecordedTakesTheFolderWithItsFilesAndTheCopy) {
  platform::CleanupRecord record;
  std::string dir;
  ASSERT_TRUE(platform::MakePrivateDir(scratch_.path(), "XPS", dir, &record));
  // The 300 names have 201 to 203 characters each, about 60 KB in total, yet each stays below the
  // usual 255-byte limit for one name.
  for (int i = 0; i < 300; i++) WriteFileBytes(dir + std::string(200, 'f') + std::to_string(i), "x");
  WriteFileBytes(scratch_ / ".toxps.AbCdEf", "copy");
  // Claimed by hand here; in a move across file systems MoveFileReplace fills this slot itself.
  ASSERT_TRUE(platform::Hold(&record.copy, (scratch_ / ".toxps.AbCdEf").c_str()));

  platform::RemoveRecorded(&record);
  // An empty listing shows that the folder, the files in it and the copy beside it have all gone.
  EXPECT_EQ(ListFolder(scratch_.path()), Names());
  EXPECT_EQ(record.folder.state.load(), RecordedPath::kFree);
  EXPECT_EQ(record.copy.state.load(), RecordedPath::kFree);
  // The handler may win the race against the writer. The writer's removal then returns false,
  // which only means that there was nothing left to remove.
  EXPECT_FALSE(platform::RemovePrivateDir(dir, &record));  // the writer's own removal finds it gone
}

TEST(CleanupRecord, OneHolderAtATimeAndOnlyItReleases) {
  platform::CleanupRecord record;
  EXPECT_TRUE(platform::Usable(record));
  EXPECT_TRUE(platform::Hold(&record.folder, "/tmp/XPSaaaaaa"));
  // A slot holds one path. The second claim fails and leaves the first path in place, as the
  // checks below confirm.
  EXPECT_FALSE(platform::Hold(&record.folder, "/tmp/XPSbbbbbb"));  // a concurrent conversion
  // Release compares the path with the recorded one and ignores a mismatch. A conversion whose
  // Hold was refused can therefore release its own path without freeing somebody else's.
  platform::Release(&record.folder, "/tmp/XPSbbbbbb");
  EXPECT_EQ(record.folder.state.load(), RecordedPath::kHeld);
  EXPECT_EQ(std::string(record.folder.path), "/tmp/XPSaaaaaa");
  platform::Release(&record.folder, "/tmp/XPSaaaaaa");
  EXPECT_EQ(record.folder.state.load(), RecordedPath::kFree);

  std::string tooLong(platform::kRecordedPathBytes, 'x');  // never recorded cut short
  // A path cut short could name a different file, which the handler would then delete, so a path
  // that is too long is refused and the slot stays free.
  EXPECT_FALSE(platform::Hold(&record.copy, tooLong.c_str()));
  EXPECT_EQ(record.copy.state.load(), RecordedPath::kFree);
  // A null slot is simply refused.
  EXPECT_FALSE(platform::Hold(nullptr, "/tmp/XPSaaaaaa"));
  // A record with another version must not be acted on. This step comes last because it spoils the
  // record for any further use.
  record.version++;
  EXPECT_FALSE(platform::Usable(record));
}

TEST_F(TempPlaces, ReserveTempNameCreatesAnEmptyFileUnderANewName) {
  std::string first, second;
  ASSERT_TRUE(platform::ReserveTempName(Folder(scratch_), "XPS", first));
  // The first file still exists during this call. A name is reserved by creating its file, so the
  // second call has to settle on another one.
  ASSERT_TRUE(platform::ReserveTempName(Folder(scratch_), "XPS", second));
  EXPECT_NE(first, second);
  for (const std::string &path : {first, second}) {
    EXPECT_EQ(path.rfind(scratch_ / "XPS", 0), 0u) << path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
  }
}

TEST_F(TempPlaces, ReserveTempNameFailsInAMissingFolder) {
  std::string name;
  // The missing folder is not created on the way; the call fails with the system's own error.
  EXPECT_FALSE(platform::ReserveTempName(scratch_ / "missing/", "XPS", name));
  EXPECT_EQ(platform::LastError().code, uint32_t(ENOENT));
}

/* ---- files ---- */

class Files : public TempPlaces {};

TEST_F(Files, RemoveFileRefusesANameWithAnEmbeddedZero) {
  WriteFileBytes(scratch_ / "a", "x");
  std::string cut = (scratch_ / "a");
  // The length 2 is needed because a constructor that takes only the literal would stop at the
  // zero and append nothing. The result is "a", a zero byte and "b", which a C call would read as
  // just "a".
  cut += std::string("\0b", 2);
  EXPECT_FALSE(platform::RemoveFile(cut));
  // The system would have found the existing file "a" and deleted it, so this error has to come
  // from a check of the whole string made before any system call.
  EXPECT_EQ(platform::LastError().code, uint32_t(EINVAL));
  EXPECT_TRUE(Exists(scratch_ / "a")) << "deleted the file the name was cut to";
  EXPECT_TRUE(platform::RemoveFile(scratch_ / "a"));
  EXPECT_FALSE(Exists(scratch_ / "a"));
}

TEST_F(Files, OpenForReadingIsBinaryAndReportsTheError) {
  // Carriage return, line feed, zero and 0x1A are bytes that a text-mode stream may translate or
  // take for the end on some systems. The length is given because of the zero inside.
  WriteFileBytes(scratch_ / "bytes", std::string("\r\n\0\x1A", 4));
  FILE *file = platform::OpenForReading((scratch_ / "bytes").c_str());
  ASSERT_NE(file, nullptr);
  char buffer[8];
  // The buffer is larger than the file, so a count of 4 shows that nothing was added or dropped.
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 4u);
  std::fclose(file);
  EXPECT_EQ(platform::OpenForReading((scratch_ / "missing").c_str()), nullptr);
  EXPECT_EQ(platform::LastError().code, uint32_t(ENOENT));
}

// The archive's file: made afresh with 0666 less the umask in place of the
// reserved name whatever that held, written at any offset.
TEST_F(Files, OpenForWritingMakesTheFileAfreshAndWritesAtOffsets) {
  std::string path = scratch_ / "reserved";
  WriteFileBytes(path, "what the reserved name held");
  // The old file gets 0600 on purpose. If it were merely emptied and reused, it would keep that
  // mode and fail the 0640 check below.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // With this umask, 0666 less 027 gives 0640.
  mode_t old = umask(027);
  int fd = -1;
  // The writing calls return the error number directly, 0 for success, so the result is kept while
  // the umask is restored, before an ASSERT can leave the test.
  int opened = platform::OpenForWriting(path, &fd);
  umask(old);
  ASSERT_EQ(opened, 0);
  // The later part is written first. The file then holds "head" at 0 to 3, a gap at 4 to 9 that
  // reads as zeros, and "tail" at 10 to 13, 14 bytes in all.
  EXPECT_EQ(platform::WriteAt(fd, 10, "tail", 4), 0);
  EXPECT_EQ(platform::WriteAt(fd, 0, "head", 4), 0);
  EXPECT_EQ(platform::CloseWritten(fd), 0);
  EXPECT_EQ(ReadFileBytes(path), std::string("head\0\0\0\0\0\0tail", 14));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(platform::OpenForWriting(scratch_ / "missing/file", &fd), ENOENT);
}

// A name in Latin-1 from an old archive: the system's bytes, which are no
// UTF-8, name the file in every call.
TEST_F(Files, NamesThatAreNotUtf8WorkInEveryCall) {
  // In UTF-8 the byte 0xE9 must be followed by continuation bytes, and 0xFF, used in the prefix
  // below, never occurs at all. Any step that decoded these names would fail or change them.
  std::string folder = scratch_ / "d\xE9j\xE0/";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::string dir, reserved;
  ASSERT_TRUE(platform::MakePrivateDir(folder, "XPS\xFF", dir));
  EXPECT_EQ(dir.rfind(folder + "XPS\xFF", 0), 0u);
  ASSERT_TRUE(platform::ReserveTempName(dir, "XPS", reserved));
  WriteFileBytes(reserved, "new");
  platform::Destination where;
  // The target doesn't exist yet; resolving it must succeed all the same and return the name byte
  // for byte.
  ASSERT_TRUE(platform::ResolveDestination(folder + "caf\xE9.xps", where));
  EXPECT_EQ(where.target, folder + "caf\xE9.xps");
  ASSERT_TRUE(platform::MoveFileReplace(reserved, where.target));
  uint64_t size = 0;
  // The optional size argument is filled by the open itself: 3 for the bytes "new" moved here.
  FILE *file = platform::OpenForReading(where.target, &size);
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(size, 3u);
  platform::FileIdentity identity;
  EXPECT_TRUE(platform::IdentifyFile(where.target, &identity));
  EXPECT_TRUE(identity.regular);
  // The reserved file has already been moved out, so this removes an empty directory and the moved
  // file must survive it until the next call.
  EXPECT_TRUE(platform::RemovePrivateDir(dir));
  EXPECT_TRUE(platform::RemoveFile(where.target));
  EXPECT_EQ(ListFolder(folder), Names());
}

// What can be opened for reading at once: a regular file; a folder, a FIFO
// (whose open would wait for a writer) and a device are refused by kind.
TEST_F(Files, OpenForReadingRefusesWhatIsNoRegularFile) {
  ASSERT_EQ(mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
  // The last row is nine characters plus a zero byte. It is refused for the zero before its kind
  // matters, hence a different text from plain /dev/null.
  const struct {
    std::string path;
    const char *text;
  } cases[] = {
      {scratch_.path(), "Is a directory"},
      {scratch_ / "fifo", "Not a regular file"},
      {"/dev/null", "Not a regular file"},
      {std::string("/dev/null\0", 10), "Invalid argument"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(platform::OpenForReading(c.path), nullptr) << c.path;
    EXPECT_EQ(platform::ErrorText(platform::LastError()), c.text) << c.path;
  }
}

// The header's first block: the end of the file is known from the block
// itself, and a stream, buffered or not, goes on after it once sought.
TEST_F(Files, ReadBlockSaysWhereTheFileEndsAndTheStreamGoesOn) {
  WriteFileBytes(scratch_ / "bytes", "0123456789");
  for (bool buffered : {false, true}) {
    FILE *file = platform::OpenForReading(scratch_ / "bytes");
    ASSERT_NE(file, nullptr);
    // The C library allows setvbuf only before any other operation on the stream, so it directly
    // follows the open.
    if (!buffered) std::setvbuf(file, nullptr, _IONBF, 0);
    char buffer[16];
    size_t got = 0;
    // Starts out as the opposite of the expected answer, so the call has to write it.
    bool ended = true;
    ASSERT_TRUE(platform::ReadBlock(file, buffer, 4, &got, &ended));
    EXPECT_EQ(std::string(buffer, got), "0123");
    EXPECT_FALSE(ended);
    ASSERT_TRUE(platform::ReadBlock(file, buffer, 3, &got, &ended));
    EXPECT_EQ(std::string(buffer, got), "456");
    // ReadBlock and the stream's own reads need a seek between them, since either may leave the
    // position somewhere the other doesn't expect.
    ASSERT_TRUE(platform::SeekFile(file, 7));
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 3u) << "buffered " << buffered;
    EXPECT_EQ(std::string(buffer, 3), "789");
    // A buffered fread may have taken more from the file than it handed out, so the position is
    // set again before the next ReadBlock. From 8, only two of the sixteen bytes asked for exist,
    // which is how the end is recognised.
    ASSERT_TRUE(platform::SeekFile(file, 8));
    ASSERT_TRUE(platform::ReadBlock(file, buffer, sizeof buffer, &got, &ended));
    EXPECT_EQ(std::string(buffer, got), "89");
    EXPECT_TRUE(ended);
    std::fclose(file);
  }
}

// The copy's reads: at any offset, short where the file ends, nothing at or
// past it. What is no regular file is refused at the open when the size is
// asked for, else by its first read, in the same words; a device that reads
// is left to the caller's checks.
TEST_F(Files, ReadSomeAtReadsByOffsetAndMeetsTheEnd) {
  WriteFileBytes(scratch_ / "bytes", "0123456789");
  uint64_t size = 0;
  platform::ReadHandle file = platform::OpenForReadingAt(scratch_ / "bytes", &size);
  ASSERT_NE(file, platform::kNoFile);
  EXPECT_EQ(size, 10u);
  // The offsets jump back and forth because no read may depend on the one before. Asking for 16
  // bytes at 2 yields the 8 that remain; at 10, the file's size, and at 50 the call still succeeds
  // with no bytes.
  const struct {
    uint64_t at;
    size_t n;
    const char *bytes;
  } reads[] = {{6, 3, "678"}, {0, 4, "0123"}, {2, 16, "23456789"}, {10, 1, ""}, {50, 4, ""}};
  for (const auto &r : reads) {
    char buffer[16];
    // The value 99 can't be a right answer, so a call that forgets to set the count at the end of
    // the file is noticed.
    size_t got = 99;
    ASSERT_TRUE(platform::ReadSomeAt(file, r.at, buffer, r.n, &got)) << r.at;
    EXPECT_EQ(std::string(buffer, got), r.bytes) << r.at;
  }
  platform::CloseReading(file);
  EXPECT_EQ(platform::OpenForReadingAt(scratch_ / "missing"), platform::kNoFile);
  EXPECT_EQ(platform::LastError().kind, platform::ErrorKind::kNotFound);
}

TEST_F(Files, OpenForReadingAtRefusesWhatIsNoRegularFile) {
  ASSERT_EQ(mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char *text;
  } cases[] = {
      {scratch_.path(), "Is a directory"},
      {scratch_ / "fifo", "Not a regular file"},
  };
  for (const auto &c : cases) {
    uint64_t size = 0;
    EXPECT_EQ(platform::OpenForReadingAt(c.path, &size), platform::kNoFile) << c.path;
    EXPECT_EQ(platform::ErrorText(platform::LastError()), c.text) << c.path;
    // Without the size argument the kind is not checked at the open, and a FIFO without a writer
    // must still open at once.
    platform::ReadHandle file = platform::OpenForReadingAt(c.path);
    ASSERT_NE(file, platform::kNoFile) << c.path << ": the open alone waits on nothing";
    char byte;
    size_t got = 0;
    // The system's own error for a read by offset from a FIFO speaks of an illegal seek. The
    // caller must get the same text as from the refused open.
    EXPECT_FALSE(platform::ReadSomeAt(file, 0, &byte, 1, &got)) << c.path;
    EXPECT_EQ(platform::ErrorText(platform::LastError()), c.text) << c.path;
    platform::CloseReading(file);
  }
  uint64_t size = 0;
  EXPECT_EQ(platform::OpenForReadingAt("/dev/null", &size), platform::kNoFile);
  // No size is asked for, so the device itself would be let through; only the zero byte in the
  // name causes the refusal.
  EXPECT_EQ(platform::OpenForReadingAt(std::string("/dev/null\0", 10)), platform::kNoFile);
  EXPECT_EQ(platform::LastError().kind, platform::ErrorKind::kInvalid);
}

/* ---- threads ---- */

// The count follows the process's own processors, which decides the writer
// thread: one processor allowed, one counted.
TEST(UsableProcessors, FollowsTheAffinity) {
  EXPECT_GE(platform::UsableProcessors(), 1u);
  // The affinity is narrowed in a child process, so the processors of the test program itself stay
  // as they were.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t allowed, one;
    // Status 3 means that the setup failed and 1 that the count was wrong. The child leaves by
    // _exit so that it neither runs the parent's exit handlers nor writes out its copied stream
    // buffers.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) _exit(3);
    CPU_ZERO(&one);
    // Takes the first processor from the allowed set instead of assuming number 0, which a
    // container or a restricted parent may have excluded.
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &one);
        break;
      }
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(3);
    _exit(platform::UsableProcessors() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal fails here too. The number printed is the raw wait status, in which
  // Linux shows exit code 1 as 256.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Files, MoveReplacesAnExistingFile) {
  WriteFileBytes(scratch_ / "new", "new content");
  WriteFileBytes(scratch_ / "\xC3\xA9.xps", "old content");
  ASSERT_TRUE(platform::MoveFileReplace(scratch_ / "new", Folder(scratch_) + "\xC3\xA9.xps"));
  EXPECT_EQ(ReadFileBytes(scratch_ / "\xC3\xA9.xps"), "new content");
  // The listing holds the target alone, so the source name is gone and no helper file was left
  // behind.
  EXPECT_EQ(ListFolder(scratch_.path()), Names{"\xC3\xA9.xps"});
}

TEST_F(Files, MoveIntoAMissingFolderLeavesEverythingAsItWas) {
  WriteFileBytes(scratch_ / "new", "new content");
  EXPECT_FALSE(platform::MoveFileReplace(scratch_ / "new", scratch_ / "missing/doc.xps"));
  EXPECT_EQ(platform::LastError().code, uint32_t(ENOENT));
  EXPECT_EQ(ReadFileBytes(scratch_ / "new"), "new content");
  EXPECT_EQ(ListFolder(scratch_.path()), Names{"new"});
}

/* ---- moves across file systems ---- */

// Two scratch folders on different file systems, when this machine has them.
class AcrossFileSystems : public ::testing::Test {
 protected:
  // Owns the scratch folders. They are held by pointer so that their addresses stay valid when the
  // vector grows.
  std::vector<std::unique_ptr<ScratchDir>> places_;
  // Borrowed from places_; both stay null until a pair on different devices is found.
  ScratchDir *from_ = nullptr, *to_ = nullptr;

  void SetUp() override {
    const std::string candidates[] = {fs::current_path(), fs::temp_directory_path(), "/dev/shm",
                                      "/run/user", "/var/tmp", "/tmp"};
    // A candidate that is missing or not writable fails access and is passed over. The same folder
    // may appear twice, which does no harm because only device numbers are compared.
    for (const std::string &c : candidates)
      if (access(c.c_str(), W_OK) == 0) places_.push_back(std::make_unique<ScratchDir>(c));
    // Keeps the first pair that differs, since from_ blocks later ones. With devices 1, 1 and 2,
    // the move goes from the first place to the third.
    for (auto &a : places_)
      for (auto &b : places_)
        if (!from_ && Device(a->path()) != Device(b->path())) from_ = a.get(), to_ = b.get();
    // A skip in SetUp keeps the test body from running, so the tests can use from_ and to_ without
    // checking them for null.
    if (!from_) GTEST_SKIP() << "no two writable folders on different file systems among the build folder, "
                                "the temporary folder, /dev/shm, /run/user, /var/tmp and /tmp";
    std::printf("moving from %s to %s\n", from_->path().c_str(), to_->path().c_str());
  }

  static dev_t Device(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
  }
};

TEST_F(AcrossFileSystems, MoveCopiesReplacesAndRemovesTheSource) {
  std::string content(200000, '\0');
  // The pattern repeats every 251 bytes, a prime, so blocks of a power-of-two size that were
  // swapped or repeated would not match.
  for (size_t i = 0; i < content.size(); i++) content[i] = char(i * 7 % 251);
  WriteFileBytes(*from_ / "new", content);
  ASSERT_EQ(chmod((*from_ / "new").c_str(), 0640), 0);
  WriteFileBytes(*to_ / "doc.xps", "old content");

  ASSERT_TRUE(platform::MoveFileReplace(*from_ / "new", *to_ / "doc.xps"))
      << platform::ErrorText(platform::LastError());
  EXPECT_EQ(ReadFileBytes(*to_ / "doc.xps"), content);
  struct stat st;
  ASSERT_EQ(stat((*to_ / "doc.xps").c_str(), &st), 0);
  // The copy takes over the permissions of the source.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(Exists(*from_ / "new"));
  EXPECT_EQ(ListFolder(to_->path()), Names{"doc.xps"});
}

TEST_F(AcrossFileSystems, CopyIsRecordedOnlyWhileItExists) {
  platform::CleanupRecord record;
  WriteFileBytes(*from_ / "new", "new content");
  ASSERT_TRUE(platform::MoveFileReplace(*from_ / "new", *to_ / "doc.xps", &record));
  EXPECT_EQ(record.copy.state.load(), RecordedPath::kFree);
  // Releasing the slot frees its state but leaves the text, which lets the test see the name that
  // was used. The copy is made in the target's folder, not beside the source.
  EXPECT_EQ(std::string(record.copy.path).rfind(to_->path() + "/.toxps.", 0), 0u) << record.copy.path;
  ASSERT_EQ(mkdir((*to_ / "folder.xps").c_str(), 0700), 0);
  // The successful move took the source away, so it is written again for the failing one.
  WriteFileBytes(*from_ / "new", "new content");
  EXPECT_FALSE(platform::MoveFileReplace(*from_ / "new", *to_ / "folder.xps", &record));
  EXPECT_EQ(record.copy.state.load(), RecordedPath::kFree);
  // The outer parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(ListFolder(to_->path()), (Names{"doc.xps", "folder.xps"}));
}

TEST_F(AcrossFileSystems, FailedMoveLeavesTargetAndSourceAndNoCopy) {
  WriteFileBytes(*from_ / "new", "new content");
  ASSERT_EQ(mkdir((*to_ / "doc.xps").c_str(), 0700), 0);  // a folder cannot be replaced by a file
  WriteFileBytes(*to_ / "doc.xps/inside", "old content");

  // The file can't take the place of a folder, so the move has to delete its own copy and keep the
  // source, which is then the only place with the new content.
  EXPECT_FALSE(platform::MoveFileReplace(*from_ / "new", *to_ / "doc.xps"));
  EXPECT_EQ(ReadFileBytes(*to_ / "doc.xps/inside"), "old content");
  EXPECT_EQ(ReadFileBytes(*from_ / "new"), "new content");
  EXPECT_EQ(ListFolder(to_->path()), Names{"doc.xps"});
}

TEST_F(AcrossFileSystems, MissingSourceLeavesTargetAndNoCopy) {
  WriteFileBytes(*to_ / "doc.xps", "old content");
  EXPECT_FALSE(platform::MoveFileReplace(*from_ / "missing", *to_ / "doc.xps"));
  // The error must still be that of the missing source, whatever the call does before it returns.
  EXPECT_EQ(platform::LastError().code, uint32_t(ENOENT));
  EXPECT_EQ(ReadFileBytes(*to_ / "doc.xps"), "old content");
  EXPECT_EQ(ListFolder(to_->path()), Names{"doc.xps"});
}

}  // namespace
