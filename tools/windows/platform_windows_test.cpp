// The Windows platform layer against the real system (run under wine here).
#include "platform/interrupt.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
// binary; failures as errno values, as the archive's messages take them.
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

// The copy's reads, by the system's handle: at any offset, short where the
// file ends, nothing at or past it (which the system calls an end, no error).
TEST_F(PlatformWindows, ReadSomeAtReadsByOffsetAndMeetsTheEnd) {
  const std::string name = dir_ + "\xE6\x9D\xB1 at.bin";
  WriteAll(name, std::string("01\r\n\x1a" "56789", 10));
  uint64_t size = 0;
  platform::ReadHandle file = platform::OpenForReadingAt(name, &size);
  ASSERT_NE(file, platform::kNoFile);
  EXPECT_EQ(size, 10u);
  const struct {
    uint64_t at;
    size_t n;
    std::string bytes;
  } reads[] = {{6, 3, "678"}, {0, 5, std::string("01\r\n\x1a", 5)}, {2, 16, std::string("\r\n\x1a" "56789", 8)},
               {10, 1, ""}, {50, 4, ""}};
  for (const auto &r : reads) {
    char buffer[16];
    size_t got = 99;
    ASSERT_TRUE(platform::ReadSomeAt(file, r.at, buffer, r.n, &got)) << r.at;
    EXPECT_EQ(std::string(buffer, got), r.bytes) << r.at;
  }
  platform::CloseReading(file);
  EXPECT_EQ(platform::OpenForReadingAt(name + "-missing"), platform::kNoFile);
  EXPECT_EQ(platform::LastError().kind, platform::ErrorKind::kNotFound);
  EXPECT_EQ(platform::OpenForReadingAt(dir_), platform::kNoFile);
  EXPECT_EQ(platform::ErrorText(platform::LastError()), "Is a directory");
  EXPECT_EQ(platform::OpenForReadingAt("com1.jpg"), platform::kNoFile);
  EXPECT_EQ(platform::ErrorText(platform::LastError()), "Not a regular file");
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

// A temporary folder's name of any length, past the MAX_PATH that the
// system's GetTempPathW takes too: it is found, and a private folder and a
// file are made and removed in it, nothing written past a buffer and nothing
// left behind.
TEST_F(PlatformWindows, TemporaryFoldersOfEveryLength) {
  std::string base = dir_;
  for (size_t length = 230; length <= 270; length++) {
    std::string folder = base + std::string(length - base.size() - 1, 'l') + "\\";
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + W(folder)).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        << length;
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", W(folder.substr(0, folder.size() - 1)).c_str()));
    std::string temp;
    EXPECT_TRUE(platform::TempFolder(temp)) << length;
    EXPECT_EQ(temp, folder) << length;
    std::string made, reserved;
    EXPECT_TRUE(platform::MakePrivateDir(temp, "XPS", made)) << length;
    EXPECT_TRUE(platform::ReserveTempName(made, "XPS", reserved)) << length;
    EXPECT_TRUE(Exists(reserved)) << length;
    EXPECT_TRUE(made.empty() || platform::RemovePrivateDir(made)) << length;
    EXPECT_TRUE(RemoveDirectoryW((L"\\\\?\\" + W(folder)).c_str())) << length << ": something was left";
  }
  SetEnvironmentVariableW(L"TMP", W(temp_.substr(0, temp_.size() - 1)).c_str());
}

// Past MAX_PATH the layer hands the system a name's \\?\ form, which
// Windows needs (wine does not) and which the system no longer cleans up: a
// long name spelled with '/' and ".." still names its file through every
// call, and a device's name at its end is still a device.
TEST_F(PlatformWindows, LongNamesWorkThroughEveryCall) {
  const std::string a(150, 'a'), b(150, 'b');
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + W(dir_ + a)).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + W(dir_ + a + "\\" + b)).c_str(), nullptr));
  const std::string spellings[] = {dir_ + a + "\\" + b + "\\", dir_ + a + "/x/../" + b + "/"};
  for (const std::string &folder : spellings) {
    std::string made, reserved, staged, why;
    ASSERT_TRUE(platform::MakePrivateDir(folder, "XPS", made)) << folder;
    ASSERT_TRUE(platform::ReserveTempName(made, "XPS", reserved));
    int fd = -1;
    ASSERT_EQ(platform::OpenForWriting(reserved, &fd), 0);
    EXPECT_EQ(platform::WriteAt(fd, 0, "long", 4), 0);
    EXPECT_EQ(platform::CloseWritten(fd), 0);
    uint64_t size = 0;
    FILE *file = platform::OpenForReading(reserved, &size);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(size, 4u);
    ASSERT_NE(file = platform::OpenAnyForReading(reserved), nullptr);
    std::fclose(file);
    const std::string out = folder + "out.xps";
    platform::Destination where;
    ASSERT_TRUE(platform::ResolveDestination(out, where)) << platform::ErrorText(platform::LastError());
    EXPECT_FALSE(where.exists);
    ASSERT_TRUE(platform::MoveFileReplace(reserved, out));
    ASSERT_TRUE(platform::ResolveDestination(out, where));
    EXPECT_TRUE(where.exists);
    EXPECT_TRUE(platform::AdoptAttributes(out, where));
    platform::FileIdentity identity;
    ASSERT_TRUE(platform::IdentifyFile(out, &identity));
    EXPECT_TRUE(identity.regular);
    EXPECT_TRUE(platform::RemoveFile(out));
    EXPECT_EQ(platform::OpenForReading(folder + "aux"), nullptr);
    EXPECT_EQ(platform::ErrorText(platform::LastError()), "Not a regular file") << folder;
    ASSERT_TRUE(platform::ReserveTempName(made, "XPS", staged));
    EXPECT_TRUE(platform::RemovePrivateDir(made)) << "with a file in it";
    EXPECT_FALSE(Exists(made));
  }
  EXPECT_TRUE(RemoveDirectoryW((L"\\\\?\\" + W(dir_ + a + "\\" + b)).c_str())) << "something was left";
  EXPECT_TRUE(RemoveDirectoryW((L"\\\\?\\" + W(dir_ + a)).c_str()));
}

// A program beside the tests run with a wide command line, as another
// Windows program starts it; its status and what it wrote (standard output
// and error in one, CR LF as LF).
struct Ran {
  DWORD status;
  std::string said;
};

Ran RunWide(const std::wstring &line) {
  Ran ran{DWORD(-1), ""};
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE reader, writer;
  if (!CreatePipe(&reader, &writer, &inherited, 0)) return ADD_FAILURE() << "no pipe", ran;
  SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = start.hStdError = writer;
  PROCESS_INFORMATION process;
  std::vector<wchar_t> text(line.begin(), line.end());
  text.push_back(0);
  BOOL started = CreateProcessW(nullptr, text.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
  CloseHandle(writer);
  if (!started) {
    CloseHandle(reader);
    return ADD_FAILURE() << "cannot start the program: error " << GetLastError(), ran;
  }
  char buffer[4096];
  DWORD got;
  while (ReadFile(reader, buffer, sizeof buffer, &got, nullptr) && got > 0) ran.said.append(buffer, got);
  CloseHandle(reader);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &ran.status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  for (size_t at; (at = ran.said.find("\r\n")) != std::string::npos;) ran.said.erase(at, 1);
  return ran;
}

// A command line is UTF-16, where a lone surrogate can stand: the programs
// take it as ill-formed text, refused where text must be UTF-8 as an
// ill-formed byte is on Linux, never made U+FFFD; a pair is one character.
TEST_F(PlatformWindows, ALoneSurrogateInTheCommandLineStaysIllFormed) {
  ASSERT_TRUE(Exists("toxps.exe") && Exists("xpshost.exe") && Exists("a.jpg")) << "the programs and a.jpg beside the tests";
  const std::wstring out = L" -o \"" + W(dir_) + L"out.xps\" ";
  const struct {
    std::wstring line;
    DWORD status;
    std::string said;  // its start
    bool written;
  } cases[] = {
      {L".\\toxps.exe --title a\xD800z" + out + L"a.jpg", 2, "toxps: bad title 'a\\xED\\xA0\\x80z': ", false},
      {L".\\toxps.exe --title \xDC00" + out + L"a.jpg", 2, "toxps: bad title '\\xED\\xB0\\x80': ", false},
      {L".\\toxps.exe" + out + L"a\xD800.jpg", 1, "toxps: page 1: 'a\\xED\\xA0\\x80.jpg': Not a UTF-8 name", false},
      {L".\\xpshost.exe -e \"print(arg[1]:byte(1, -1))\" \xD83D", 0, "registered - XPS plug-in\n237\t160\t189\n", false},
      {L".\\xpshost.exe -e \"print(arg[1]:byte(1, -1))\" \xD83D\xDE00", 0,
       "registered - XPS plug-in\n240\t159\t152\t128\n", false},
      {L".\\toxps.exe --title \xD83D\xDE00" + out + L"a.jpg", 0, "", true},
  };
  for (const auto &c : cases) {
    Ran ran = RunWide(c.line);
    EXPECT_EQ(ran.status, c.status) << ran.said;
    EXPECT_EQ(ran.said.substr(0, c.said.size()), c.said);
    EXPECT_EQ(Exists(dir_ + "out.xps"), c.written) << ran.said;
    platform::RemoveFile(dir_ + "out.xps");
  }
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
