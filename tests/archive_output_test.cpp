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
  WideString wide;
  EXPECT_TRUE(utf::DecodeStrict(path, &wide));
  zip_source_t *source = NewOutput(output, wide, &error);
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

}  // namespace
