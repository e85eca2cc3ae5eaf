// The Windows platform layer against the real system (run under wine here).
#include "platform/interrupt.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/utf.h"

namespace {

// The tests name files in UTF-8, as the layer takes them; their own checks
// go to the system by the wide names.
std::wstring W(const std::string &utf8) {
  WideString wide;
  EXPECT_TRUE(utf::DecodeStrict(utf8, &wide)) << utf8;
  return std::wstring(wide.begin(), wide.end());
}

DWORD Attributes(const std::string &path) { return GetFileAttributesW(W(path).c_str()); }

bool Exists(const std::string &path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::string &path) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void WriteAll(const std::string &path, const std::string &content) {
  HANDLE h = CreateFileW(W(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr);
  CloseHandle(h);
  ASSERT_EQ(written, content.size());
}

std::string ReadAll(const std::string &path) {
  HANDLE h = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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
    ASSERT_TRUE(platform::MakePrivateDir(temp_, "PWT", dir_));
  }
  void TearDown() override {
    if (!dir_.empty()) platform::RemovePrivateDir(dir_);
  }
  std::string temp_, dir_;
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
  EXPECT_EQ(temp_.back(), '\\');
  EXPECT_TRUE(IsDirectory(temp_));
  EXPECT_TRUE(IsDirectory(dir_));
  EXPECT_EQ(dir_.back(), '\\');
  EXPECT_EQ(dir_.compare(0, temp_.size() + 3, temp_ + "PWT"), 0);

  std::string other;
  ASSERT_TRUE(platform::MakePrivateDir(temp_, "PWT", other));
  EXPECT_NE(other, dir_);
  WriteAll(other + "a.bin", "a");
  WriteAll(other + "\xC3\xBC" "ber \xE6\x9D\xB1.bin", "b");
  EXPECT_TRUE(platform::RemovePrivateDir(other));
  EXPECT_FALSE(Exists(other));
}

TEST_F(PlatformWindows, RemovingAMissingDirFailsWithACode) {
  std::string gone = dir_;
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
  std::string other;
  ASSERT_TRUE(platform::MakePrivateDir(temp_, "PWT", other, &record));
  EXPECT_EQ(record.folder.state.load(), platform::RecordedPath::kHeld);
  WriteAll(other + "\xC3\xBC" "ber.bin", "a");
  std::string copy = dir_ + "copy \xE6\x9D\xB1.tmp";
  WriteAll(copy, "b");
  ASSERT_TRUE(platform::Hold(&record.copy, copy.c_str()));

  platform::RemoveRecorded(&record);
  EXPECT_FALSE(Exists(other));
  EXPECT_FALSE(Exists(copy));
  EXPECT_EQ(record.folder.state.load(), platform::RecordedPath::kFree);
  EXPECT_EQ(record.copy.state.load(), platform::RecordedPath::kFree);
}

TEST_F(PlatformWindows, RecordIsFreedWhenTheWriterRemovesItsFolder) {
  platform::CleanupRecord record;
  std::string other;
  ASSERT_TRUE(platform::MakePrivateDir(temp_, "PWT", other, &record));
  EXPECT_TRUE(platform::RemovePrivateDir(other, &record));
  EXPECT_EQ(record.folder.state.load(), platform::RecordedPath::kFree);
}

TEST_F(PlatformWindows, ReserveTempNameCreatesAnEmptyFileAndDeleteFileRemovesIt) {
  std::string a, b;
  ASSERT_TRUE(platform::ReserveTempName(dir_, "XPS", a));
  ASSERT_TRUE(platform::ReserveTempName(dir_, "XPS", b));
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
  std::string reserved;
  ASSERT_TRUE(platform::ReserveTempName(dir_, "XPS", reserved));
  WriteAll(reserved, "what the reserved name held");
  int fd = -1;
  ASSERT_EQ(platform::OpenForWriting(reserved, &fd), 0);
  EXPECT_EQ(platform::WriteAt(fd, 6, "\r\n", 2), 0);
  EXPECT_EQ(platform::WriteAt(fd, 0, "head", 4), 0);
  EXPECT_EQ(platform::CloseWritten(fd), 0);
  EXPECT_EQ(ReadAll(reserved), std::string("head\0\0\r\n", 8));
  EXPECT_EQ(platform::OpenForWriting(dir_ + "missing\\file", &fd), ENOENT);
}

TEST_F(PlatformWindows, MoveFileReplaceReplacesAnExistingFile) {
  const std::string destinations[] = {dir_ + "out.xps", dir_ + "\xC3\x9C" "berweisung \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC.xps"};
  for (const std::string &to : destinations) {
    WriteAll(dir_ + "new", "new content");
    WriteAll(to, "old");
    EXPECT_TRUE(platform::MoveFileReplace(dir_ + "new", to));
    EXPECT_EQ(ReadAll(to), "new content");
    EXPECT_FALSE(Exists(dir_ + "new"));
  }
}

TEST_F(PlatformWindows, AFailedMoveLeavesBothFilesAsTheyWere) {
  WriteAll(dir_ + "new", "new");
  EXPECT_FALSE(platform::MoveFileReplace(dir_ + "new", dir_ + "missing\\out.xps"));
  EXPECT_NE(platform::LastError().code, 0u);
  EXPECT_EQ(ReadAll(dir_ + "new"), "new");

  WriteAll(dir_ + "held.xps", "old");
  HANDLE held = CreateFileW(W(dir_ + "held.xps").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(platform::MoveFileReplace(dir_ + "new", dir_ + "held.xps"));
  CloseHandle(held);
  EXPECT_EQ(ReadAll(dir_ + "held.xps"), "old");
  EXPECT_EQ(ReadAll(dir_ + "new"), "new");
}

// Wine maps Z: to the Unix root, and /dev/shm is another file system than the
// wine prefix: the move goes through a copy staged beside the destination.
TEST_F(PlatformWindows, MoveFileReplaceWorksAcrossVolumes) {
  std::string other;
  if (!IsDirectory("Z:\\dev\\shm\\") || !platform::MakePrivateDir("Z:\\dev\\shm\\", "PWT", other))
    GTEST_SKIP() << "no second volume";
  WriteAll(dir_ + "new", "moved across");
  WriteAll(other + "out.xps", "old");
  EXPECT_TRUE(platform::MoveFileReplace(dir_ + "new", other + "out.xps"));
  EXPECT_EQ(ReadAll(other + "out.xps"), "moved across");
  EXPECT_FALSE(Exists(dir_ + "new"));
  EXPECT_TRUE(platform::RemoveFile(other + "out.xps"));
  EXPECT_TRUE(platform::RemovePrivateDir(other)) << "nothing staged is left behind";
}

// Names outside the ANSI code page too: the name is UTF-8, opened wide.
TEST_F(PlatformWindows, OpenForReadingTakesUtf8NamesAndReportsAMissingFile) {
  const std::string name = dir_ + "\xC3\x9C" "berweisung \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC.bin";
  WriteAll(name, std::string("a\r\n\x1a" "b", 5));
  uint64_t size = 0;
  FILE *file = platform::OpenForReading(name, &size);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(size, 5u);
  char buffer[8];
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 5u) << "binary: no CR LF or ^Z handling";
  std::fclose(file);

  EXPECT_EQ(platform::OpenForReading(name + "-missing"), nullptr);
  EXPECT_EQ(platform::LastError().code, uint32_t(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(platform::LastError().kind, platform::ErrorKind::kNotFound);
  EXPECT_EQ(platform::OpenForReading(name + "\xC0"), nullptr) << "ill-formed UTF-8";
  EXPECT_EQ(platform::ErrorText(platform::LastError()), "Not a UTF-8 name");
}

// A device's name opens the device wherever it stands (a serial port's open
// waits for ever): refused at once by its name, as is a folder by its kind,
// for reading, as a destination and as a file to identify.
TEST_F(PlatformWindows, DevicesAndFoldersAreRefusedAtOnce) {
  const struct {
    std::string path;
    const char *text;
  } cases[] = {
      {"aux", "Not a regular file"},
      {"com1.jpg", "Not a regular file"},
      {dir_ + "aux.tar.jpg", "Not a regular file"},
      {"CON.jpg", "Not a regular file"},
      {dir_ + "nul", "Not a regular file"},
      {"LPT1", "Not a regular file"},
      {dir_, "Is a directory"},
      {dir_.substr(0, dir_.size() - 1), "Is a directory"},
  };
  for (const auto &c : cases) {
    DWORD started = GetTickCount();
    EXPECT_EQ(platform::OpenForReading(c.path), nullptr) << c.path;
    EXPECT_EQ(platform::ErrorText(platform::LastError()), c.text) << c.path;
    platform::Destination where;
    EXPECT_FALSE(platform::ResolveDestination(c.path, where)) << c.path;
    EXPECT_EQ(platform::ErrorText(platform::LastError()), c.text) << c.path;
    EXPECT_LT(GetTickCount() - started, 5000u) << c.path << " waited";
  }
  platform::FileIdentity identity;
  EXPECT_FALSE(platform::IdentifyFile("com1.jpg", &identity));
  ASSERT_TRUE(platform::IdentifyFile(dir_, &identity));
  EXPECT_FALSE(identity.regular);
}

// The replaced file's attributes go to the new one, read-only among them,
// and a read-only file is replaced as any other.
TEST_F(PlatformWindows, AReplacedFileKeepsItsAttributes) {
  const std::string to = dir_ + "kept \xE6\x9D\xB1.xps";
  WriteAll(to, "old");
  ASSERT_TRUE(SetFileAttributesW(W(to).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  platform::Destination where;
  ASSERT_TRUE(platform::ResolveDestination(to, where));
  WriteAll(dir_ + "new", "new");
  ASSERT_TRUE(platform::AdoptAttributes(dir_ + "new", where));
  ASSERT_TRUE(platform::MoveFileReplace(dir_ + "new", to)) << platform::ErrorText(platform::LastError());
  EXPECT_EQ(ReadAll(to), "new");
  EXPECT_EQ(Attributes(to) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(Exists(dir_ + "new"));
  // The private folder goes with a read-only file in it.
  std::string other;
  ASSERT_TRUE(platform::MakePrivateDir(temp_, "PWT", other));
  WriteAll(other + "locked", "x");
  ASSERT_TRUE(SetFileAttributesW(W(other + "locked").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(platform::RemovePrivateDir(other));
  EXPECT_FALSE(Exists(other));
  SetFileAttributesW(W(to).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A temporary folder's name of any length: every call works or fails, with
// nothing written past a buffer and nothing left behind; one past what the
// system's GetTempPathW takes is still named.
TEST_F(PlatformWindows, TemporaryFoldersOfEveryLength) {
  std::string base = dir_;
  for (size_t length = 230; length <= 270; length++) {
    std::string folder = base + std::string(length - base.size() - 1, 'l') + "\\";
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + W(folder)).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        << length;
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", W(folder.substr(0, folder.size() - 1)).c_str()));
    std::string temp;
    bool found = platform::TempFolder(temp);
    EXPECT_EQ(temp.substr(0, folder.size() - 1), folder.substr(0, folder.size() - 1)) << length;
    std::string made, reserved;
    if (found && platform::MakePrivateDir(temp, "XPS", made)) {
      if (platform::ReserveTempName(made, "XPS", reserved)) {
        EXPECT_TRUE(Exists(reserved)) << length;
      }
      EXPECT_TRUE(platform::RemovePrivateDir(made)) << length;
    }
    EXPECT_TRUE(RemoveDirectoryW((L"\\\\?\\" + W(folder)).c_str())) << length << ": something was left";
  }
  SetEnvironmentVariableW(L"TMP", W(temp_.substr(0, temp_.size() - 1)).c_str());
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
