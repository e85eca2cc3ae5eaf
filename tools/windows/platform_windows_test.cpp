// The Windows platform layer against the real system (run under wine here).
#include "platform/interrupt.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

namespace {

const wchar_t *W(const WideString &s) { return reinterpret_cast<const wchar_t *>(s.c_str()); }

bool Exists(const WideString &path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const WideString &path) {
  DWORD attributes = GetFileAttributesW(W(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void WriteAll(const WideString &path, const std::string &content) {
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr);
  CloseHandle(h);
  ASSERT_EQ(written, content.size());
}

std::string ReadAll(const WideString &path) {
  HANDLE h = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[256];
  DWORD got = 0;
  ::ReadFile(h, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(h);
  return std::string(buffer, got);
}

// A private folder per test, removed afterwards with whatever is left in it.
class PlatformWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::TempFolder(temp_));
    ASSERT_TRUE(platform::MakePrivateDir(temp_, u"PWT", dir_));
  }
  void TearDown() override {
    if (!dir_.empty()) platform::RemovePrivateDir(dir_);
  }
  WideString temp_, dir_;
};

TEST(PlatformWindowsText, ErrorTextIsOneLine) {
  std::string text = platform::ErrorText(platform::Error{platform::ErrorKind::kNotFound, ERROR_FILE_NOT_FOUND});
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), ' ');
  EXPECT_FALSE(platform::ErrorText(platform::Error{platform::ErrorKind::kOther, 0xDEADBEEF}).empty());
}

TEST(PlatformWindowsMulDiv, RoundsHalvesAwayFromZero) {
  struct Case { int32_t a, b, c, expected; } cases[] = {
    {1, 773, 2, 387},    {-1, 773, 2, -387},   {1, -773, 2, -387},   {1, 773, -2, -387},
    {-1, -773, 2, 387},  {1, 1, 3, 0},         {2, 1, 3, 1},         {-2, 1, 3, -1},
    {600, 1102, 1000, 661}, {0, 1102, 0, -1},  {5, 5, 0, -1},
    {INT32_MAX, 2, 2, INT32_MAX},              {INT32_MAX, 2, 1, -1},
    {INT32_MIN, 1, 1, INT32_MIN},              {INT32_MIN, -1, 1, -1},
    {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
  };
  for (const Case &c : cases)
    EXPECT_EQ(platform::MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

// Where the page layout can take it, the result is the system's own.
TEST(PlatformWindowsMulDiv, AgreesWithTheSystemOnLayoutValues) {
  const int32_t sizes[] = {0, 1, 2, 3, 7, 96, 599, 600, 773, 999, 1000, 1102, 2480, 3508, 65535, 1 << 20};
  for (int32_t a : sizes)
    for (int32_t b : {773, 1102})
      for (int32_t c : sizes)
        EXPECT_EQ(platform::MulDiv(a, b, c), ::MulDiv(a, b, c)) << a << " * " << b << " / " << c;
}

TEST_F(PlatformWindows, TempFolderAndPrivateDirs) {
  EXPECT_EQ(temp_.back(), u'\\');
  EXPECT_TRUE(IsDirectory(temp_));
  EXPECT_TRUE(IsDirectory(dir_));
  EXPECT_EQ(dir_.back(), u'\\');
  EXPECT_EQ(dir_.compare(0, temp_.size() + 3, temp_ + u"PWT"), 0);

  WideString other;
  ASSERT_TRUE(platform::MakePrivateDir(temp_, u"PWT", other));
  EXPECT_NE(other, dir_);
  WriteAll(other + u"a.bin", "a");
  WriteAll(other + u"\u00fcber \u6771.bin", "b");
  EXPECT_TRUE(platform::RemovePrivateDir(other));
  EXPECT_FALSE(Exists(other));
}

TEST_F(PlatformWindows, RemovingAMissingDirFailsWithACode) {
  WideString gone = dir_;
  ASSERT_TRUE(platform::RemovePrivateDir(gone));
  dir_.clear();
  EXPECT_FALSE(platform::RemovePrivateDir(gone));
  EXPECT_NE(platform::LastError().code, 0u);
}

// What the console control handler removes: the recorded folder with its
// files and the recorded copy, by their UTF-8 names (the temporary folder of
// these tests is not ASCII).
TEST_F(PlatformWindows, RemoveRecordedTakesTheFolderAndTheCopy) {
  platform::CleanupRecord record;
  WideString other;
  ASSERT_TRUE(platform::MakePrivateDir(temp_, u"PWT", other, &record));
  EXPECT_EQ(record.folder.state.load(), platform::RecordedPath::kHeld);
  WriteAll(other + u"\u00fcber.bin", "a");
  WideString copy = dir_ + u"copy \u6771.tmp";
  WriteAll(copy, "b");
  ASSERT_TRUE(platform::Hold(&record.copy, utf::Encode(copy).c_str()));

  platform::RemoveRecorded(&record);
  EXPECT_FALSE(Exists(other));
  EXPECT_FALSE(Exists(copy));
  EXPECT_EQ(record.folder.state.load(), platform::RecordedPath::kFree);
  EXPECT_EQ(record.copy.state.load(), platform::RecordedPath::kFree);
}

TEST_F(PlatformWindows, RecordIsFreedWhenTheWriterRemovesItsFolder) {
  platform::CleanupRecord record;
  WideString other;
  ASSERT_TRUE(platform::MakePrivateDir(temp_, u"PWT", other, &record));
  EXPECT_TRUE(platform::RemovePrivateDir(other, &record));
  EXPECT_EQ(record.folder.state.load(), platform::RecordedPath::kFree);
}

TEST_F(PlatformWindows, ReserveTempNameCreatesAnEmptyFileAndDeleteFileRemovesIt) {
  WideString a, b;
  ASSERT_TRUE(platform::ReserveTempName(dir_, u"XPS", a));
  ASSERT_TRUE(platform::ReserveTempName(dir_, u"XPS", b));
  EXPECT_NE(a, b);
  EXPECT_EQ(ReadAll(a), "");
  EXPECT_TRUE(platform::RemoveFile(a));
  EXPECT_FALSE(Exists(a));
  EXPECT_FALSE(platform::RemoveFile(a));
  EXPECT_EQ(platform::LastError().code, uint32_t(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(platform::LastError().kind, platform::ErrorKind::kNotFound);
}

// The archive's file: the reserved name emptied and written at offsets, in
// binary; failures as errno values, as libzip's messages take them.
TEST_F(PlatformWindows, OpenForWritingWritesTheReservedFileAtOffsets) {
  WideString reserved;
  ASSERT_TRUE(platform::ReserveTempName(dir_, u"XPS", reserved));
  WriteAll(reserved, "what the reserved name held");
  int fd = -1;
  ASSERT_EQ(platform::OpenForWriting(reserved, &fd), 0);
  EXPECT_EQ(platform::WriteAt(fd, 6, "\r\n", 2), 0);
  EXPECT_EQ(platform::WriteAt(fd, 0, "head", 4), 0);
  EXPECT_EQ(platform::CloseWritten(fd), 0);
  EXPECT_EQ(ReadAll(reserved), std::string("head\0\0\r\n", 8));
  EXPECT_EQ(platform::OpenForWriting(dir_ + u"missing\\file", &fd), ENOENT);
}

TEST_F(PlatformWindows, MoveFileReplaceReplacesAnExistingFile) {
  const WideString destinations[] = {dir_ + u"out.xps", dir_ + u"\u00dcberweisung \u2013 \u6771\u4eac.xps"};
  for (const WideString &to : destinations) {
    WriteAll(dir_ + u"new", "new content");
    WriteAll(to, "old");
    EXPECT_TRUE(platform::MoveFileReplace(dir_ + u"new", to));
    EXPECT_EQ(ReadAll(to), "new content");
    EXPECT_FALSE(Exists(dir_ + u"new"));
  }
}

TEST_F(PlatformWindows, AFailedMoveLeavesBothFilesAsTheyWere) {
  WriteAll(dir_ + u"new", "new");
  EXPECT_FALSE(platform::MoveFileReplace(dir_ + u"new", dir_ + u"missing\\out.xps"));
  EXPECT_NE(platform::LastError().code, 0u);
  EXPECT_EQ(ReadAll(dir_ + u"new"), "new");

  WriteAll(dir_ + u"held.xps", "old");
  HANDLE held = CreateFileW(W(dir_ + u"held.xps"), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(platform::MoveFileReplace(dir_ + u"new", dir_ + u"held.xps"));
  CloseHandle(held);
  EXPECT_EQ(ReadAll(dir_ + u"held.xps"), "old");
  EXPECT_EQ(ReadAll(dir_ + u"new"), "new");
}

// Wine maps Z: to the Unix root, and /dev/shm is another file system than the
// wine prefix: the move goes through a copy staged beside the destination.
TEST_F(PlatformWindows, MoveFileReplaceWorksAcrossVolumes) {
  WideString other;
  if (!IsDirectory(u"Z:\\dev\\shm\\") || !platform::MakePrivateDir(u"Z:\\dev\\shm\\", u"PWT", other))
    GTEST_SKIP() << "no second volume";
  WriteAll(dir_ + u"new", "moved across");
  WriteAll(other + u"out.xps", "old");
  EXPECT_TRUE(platform::MoveFileReplace(dir_ + u"new", other + u"out.xps"));
  EXPECT_EQ(ReadAll(other + u"out.xps"), "moved across");
  EXPECT_FALSE(Exists(dir_ + u"new"));
  EXPECT_TRUE(platform::RemoveFile(other + u"out.xps"));
  EXPECT_TRUE(platform::RemovePrivateDir(other)) << "nothing staged is left behind";
}

// Names outside the ANSI code page too: the name is UTF-8, opened wide.
TEST_F(PlatformWindows, OpenForReadingTakesUtf8NamesAndReportsAMissingFile) {
  const WideString name = dir_ + u"\u00dcberweisung \u2013 \u6771\u4eac.bin";
  WriteAll(name, std::string("a\r\n\x1a" "b", 5));
  std::string utf8(MAX_PATH * 4, '\0');
  int n = WideCharToMultiByte(CP_UTF8, 0, W(name), -1, &utf8[0], int(utf8.size()), nullptr, nullptr);
  ASSERT_GT(n, 0);
  utf8.resize(size_t(n - 1));
  FILE *file = platform::OpenForReading(utf8.c_str());
  ASSERT_NE(file, nullptr);
  char buffer[8];
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 5u) << "binary: no CR LF or ^Z handling";
  std::fclose(file);

  EXPECT_EQ(platform::OpenForReading((utf8 + "-missing").c_str()), nullptr);
  EXPECT_EQ(platform::LastError().code, uint32_t(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(platform::LastError().kind, platform::ErrorKind::kNotFound);
  EXPECT_EQ(platform::OpenForReading((utf8 + "\xC0").c_str()), nullptr) << "ill-formed UTF-8";
}

TEST(PlatformWindowsMemory, GlobalBlocksAreFixedAndSized) {
  void *block = platform::GlobalAllocFixed(1000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalHandle(block), block) << "a fixed block is its own handle";
  EXPECT_GE(GlobalSize(block), 1000u);
  std::memset(block, 0xAB, 1000);
  platform::GlobalFree(block);
}

}  // namespace
