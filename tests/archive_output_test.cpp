// The archive's output layer, with and without its writer thread (which only
// machines of three processors or more use): the same bytes either way, every
// header rewrite in place, and a failed write reported, not lost.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <zip.h>

#include "files.h"
#include "package_reader.h"
#include "package/archive_output.h"

namespace {

// Entries on both sides of the window's edges, the headers of most of them
// rewritten after their window has gone to the writer.
const size_t kSizes[] = {10, kWindowSize - 100, kWindowSize + 1, 3 * kWindowSize, 70000, 5,
                         2 * kWindowSize - 31, 1 << 20, 40000, 40000, 40000, 300};

std::string Content(size_t n, size_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char((i * 7 + seed * 131 + (i >> 11)) & 0xFF);
  return s;
}

// Writes the entries through the layer into `path`, made first as the writer
// reserves its name; libzip's message when it fails.
std::string WriteArchive(const std::string &path, bool threaded) {
  WriteFileBytes(path, "reserved, and emptied by the output");
  ArchiveOutput output;
  output.threaded = threaded;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *source = NewOutput(output, path, &error);
  zip_t *zip = source ? zip_open_from_source(source, ZIP_CREATE, &error) : nullptr;
  if (!zip) {
    if (source) zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
  }
  zip_error_fini(&error);
  std::vector<std::string> contents;
  for (size_t i = 0; i < sizeof kSizes / sizeof kSizes[0]; i++) contents.push_back(Content(kSizes[i], i));
  for (size_t i = 0; i < contents.size(); i++) {
    zip_source_t *data = zip_source_buffer(zip, contents[i].data(), contents[i].size(), 0);
    zip_int64_t index = zip_file_add(zip, ("e" + std::to_string(i)).c_str(), data, 0);
    EXPECT_GE(index, 0);
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    zip_file_set_mtime(zip, zip_uint64_t(index), 1700000000, 0);
  }
  if (zip_close(zip) == 0) return "";
  std::string text = zip_strerror(zip);
  zip_discard(zip);
  return text;
}

TEST(ArchiveOutput, WritesTheSameArchiveWithOrWithoutItsThread) {
  ScratchDir dir;
  ASSERT_EQ(WriteArchive(dir / "plain.zip", false), "");
  ASSERT_EQ(WriteArchive(dir / "threaded.zip", true), "");
  std::vector<PackageEntry> entries = ReadPackage(dir / "threaded.zip");  // consistency checked
  ASSERT_EQ(entries.size(), sizeof kSizes / sizeof kSizes[0]);
  for (size_t i = 0; i < entries.size(); i++) {
    EXPECT_EQ(entries[i].name, "e" + std::to_string(i));
    EXPECT_TRUE(entries[i].data == Content(kSizes[i], i)) << entries[i].name;
  }
  EXPECT_TRUE(ReadFileBytes(dir / "plain.zip") == ReadFileBytes(dir / "threaded.zip"));
}

// Past a file-size limit every later write fails: the first failure is the
// one reported, whichever thread met it (the caller removes the file).
TEST(ArchiveOutput, ReportsAFailedWriteFromEitherThread) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "plain");
    ScratchDir dir;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {1 << 20, 1 << 20};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      std::string message = WriteArchive(dir / "big.zip", threaded);
      _exit(message.find("File too large") != std::string::npos ? 0 : message.empty() ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway, 2: another message";
  }
}

// The output driven as libzip drives it, without libzip's own entries: bytes
// written, positions sought back to, the archive committed.
struct Driven {
  ArchiveOutput output;
  zip_source_t *source = nullptr;
  zip_error_t error;
  std::string expected;  // what the file must hold

  Driven(const std::string &path, bool threaded) {
    WriteFileBytes(path, "reserved");
    output.threaded = threaded;
    zip_error_init(&error);
    source = NewOutput(output, path, &error);
    EXPECT_TRUE(source != nullptr);
    EXPECT_EQ(zip_source_begin_write(source), 0);
  }
  ~Driven() {
    zip_source_free(source);
    zip_error_fini(&error);
  }
  bool Write(size_t n, char seed) {
    std::string bytes = Content(n, size_t(seed));
    size_t at = size_t(zip_source_tell_write(source));
    if (zip_source_write(source, bytes.data(), n) != zip_int64_t(n)) return false;
    if (expected.size() < at + n) expected.resize(at + n);
    expected.replace(at, n, bytes);
    return true;
  }
  bool Seek(zip_uint64_t offset) { return zip_source_seek_write(source, zip_int64_t(offset), SEEK_SET) == 0; }
  std::string Message() { return zip_error_strerror(zip_source_error(source)); }
  // Empty when committed; else libzip's message.
  std::string Commit() {
    if (zip_source_commit_write(source) == 0) return "";
    std::string text = Message();
    zip_source_rollback_write(source);
    return text;
  }
};

// A rewrite that begins before the window's start and ends inside it: its
// first bytes go to the file, the rest into the window, and neither is lost
// under the other.
TEST(ArchiveOutput, ARewriteAcrossTheWindowsStartLandsWhole) {
  for (bool threaded : {false, true})
    for (size_t before : {size_t(1), size_t(10), size_t(5000)}) {
      SCOPED_TRACE(std::string(threaded ? "threaded" : "plain") + ", " + std::to_string(before) +
                   " bytes before the window");
      ScratchDir dir;
      Driven d(dir / "a.zip", threaded);
      ASSERT_TRUE(d.Write(kWindowSize - 7, 1));
      ASSERT_TRUE(d.Write(3007, 4));  // the first window handed on, 3000 bytes in the next
      ASSERT_TRUE(d.Seek(kWindowSize - before));
      ASSERT_TRUE(d.Write(before + 20, 2));
      ASSERT_TRUE(d.Seek(kWindowSize + 3000));
      ASSERT_TRUE(d.Write(100, 3));
      ASSERT_EQ(d.Commit(), "");
      EXPECT_TRUE(ReadFileBytes(dir / "a.zip") == d.expected);
    }
}

// A failed window write is reported however little follows it: only the
// last window, or a rewrite below the file-size limit (which succeeds) and
// then the last window. Plain, the write that fails says so at once;
// threaded, a later call or the commit does.
TEST(ArchiveOutput, KeepsAFailureWhateverFollowsIt) {
  const size_t limit = 2 * kWindowSize + 100;
  for (bool threaded : {false, true})
    for (bool rewrite : {false, true}) {
      SCOPED_TRACE(std::string(threaded ? "threaded" : "plain") + (rewrite ? ", a rewrite follows" : ""));
      ScratchDir dir;
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
        Driven d(dir / "a.zip", threaded);
        // Windows 0 and 1 written, window 2 (across the limit) handed on by
        // the next bytes, which are the last window's.
        bool ok = d.Write(kWindowSize, 1) && d.Write(kWindowSize, 2) && d.Write(kWindowSize, 3) &&
                  d.Write(10, 4);
        if (ok && rewrite) ok = d.Seek(12) && d.Write(30, 5) && d.Seek(3 * kWindowSize + 10);
        std::string message = ok ? d.Commit() : d.Message();
        _exit(message.find("File too large") != std::string::npos ? 0 : message.empty() ? 1 : 2);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway, 2: another message";
    }
}

}  // namespace
