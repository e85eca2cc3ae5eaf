// The package's ZIP framing and its file output: entries on both sides of
// the window's edges, stored and deflated, empty ones, counts past 65,535
// (ZIP64), read back by the tests' own reader with every CRC checked; the same bytes in
// the file as in memory; a failed write reported, not lost.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>


#include "files.h"
#include "memory_sink.h"
#include "package_reader.h"
#include "package/archive_output.h"
#include "package/crc32.h"
#include "package/zip_writer.h"

namespace {

const size_t kSizes[] = {10, kWindowSize - 100, kWindowSize + 1, 3 * kWindowSize, 0, 70000, 5,
                         2 * kWindowSize - 31, 1 << 20, 40000, 40000, 40000, 300};

std::string Content(size_t n, size_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char((i * 7 + seed * 131 + (i >> 11)) & 0xFF);
  return s;
}

// Writes entry i of `contents` as "e<i>", odd ones deflated; the writer's
// reason when it fails.
std::string WriteAll(PackageSink *sink, const std::vector<std::string> &contents) {
  ZipWriter zip(sink, 0x6000, 0x5821);
  std::string reason;
  for (size_t i = 0; i < contents.size(); i++) {
    ZipEntry e;
    e.deflated = i % 2 == 1;
    e.crc = Crc32(0, contents[i].data(), contents[i].size());
    e.size = contents[i].size();
    std::string data = e.deflated ? RawDeflated(contents[i]) : contents[i];
    e.stored = data.size();
    if (!zip.Begin("e" + std::to_string(i), e, &reason)) return reason;
    for (size_t at = 0; at < data.size(); at += 65536)
      if (!zip.Data(data.data() + at, std::min<size_t>(65536, data.size() - at), &reason)) return reason;
  }
  if (!zip.Finish([](size_t i) { return "e" + std::to_string(i); }, &reason)) return reason;
  return "";
}

std::vector<std::string> Contents() {
  std::vector<std::string> contents;
  for (size_t i = 0; i < sizeof kSizes / sizeof kSizes[0]; i++) contents.push_back(Content(kSizes[i], i));
  return contents;
}

std::string WriteFile(const std::string &path, uint64_t reserve = 0) {
  WriteFileBytes(path, "reserved, and emptied by the output");
  ArchiveOutput output;
  std::string reason;
  if (!output.Open(path, &reason)) return reason;
  if (reserve > 0) output.Reserve(reserve);
  return WriteAll(&output, Contents());
}

void ExpectEntries(const std::vector<PackageEntry> &entries, const std::vector<std::string> &contents) {
  ASSERT_EQ(entries.size(), contents.size());
  for (size_t i = 0; i < entries.size(); i++) {
    EXPECT_EQ(entries[i].name, "e" + std::to_string(i));
    EXPECT_EQ(entries[i].method, i % 2 ? kDeflated : kStored);
    EXPECT_TRUE(entries[i].data == contents[i]) << entries[i].name;
  }
}

uint32_t U32(const std::string &b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t U16(const std::string &b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// The file's windows hold the bytes the writer gave, across their edges;
// room reserved ahead, even past what is written, changes none of them nor
// the file's size.
TEST(ZipWriter, WritesTheSameArchiveToAFileAsToMemory) {
  ScratchDir dir;
  ASSERT_EQ(WriteFile(dir / "file.zip"), "");
  ExpectEntries(ReadPackage(dir / "file.zip"), Contents());  // consistency and CRCs checked
  MemorySink sink;
  ASSERT_EQ(WriteAll(&sink, Contents()), "");
  EXPECT_TRUE(ReadFileBytes(dir / "file.zip") == sink.bytes);
  for (uint64_t reserve : {uint64_t(1000), uint64_t(sink.bytes.size()), uint64_t(64) << 20}) {
    SCOPED_TRACE(reserve);
    ASSERT_EQ(WriteFile(dir / "reserved.zip", reserve), "");
    EXPECT_TRUE(ReadFileBytes(dir / "reserved.zip") == sink.bytes);
  }
}

// Every local header holds the final CRC and sizes, the time given, and no
// data descriptor follows: the next header starts right after the data.
TEST(ZipWriter, WritesEveryLocalHeaderWithItsFinalSizesAndNothingAfterTheData) {
  MemorySink sink;
  std::vector<std::string> contents = Contents();
  ASSERT_EQ(WriteAll(&sink, contents), "");
  const std::string &b = sink.bytes;
  size_t at = 0;
  for (size_t i = 0; i < contents.size(); i++) {
    SCOPED_TRACE(i);
    ASSERT_EQ(U32(b, at), 0x04034b50u);
    EXPECT_EQ(U16(b, at + 6) & 8, 0);  // no data descriptor
    EXPECT_EQ(U16(b, at + 10), 0x6000);
    EXPECT_EQ(U16(b, at + 12), 0x5821);
    EXPECT_EQ(U32(b, at + 14), Crc32(0, contents[i].data(), contents[i].size()));
    EXPECT_EQ(U32(b, at + 22), contents[i].size());
    at += 30 + U16(b, at + 26) + U16(b, at + 28) + U32(b, at + 18);
  }
  EXPECT_EQ(U32(b, at), 0x02014b50u);  // the central directory follows the last data
}

// Past 65,535 entries the count needs the ZIP64 end records, which the
// reader follows; empty entries among them.
TEST(ZipWriter, WritesTheZip64EndRecordsPastSixtyFiveThousandEntries) {
  std::vector<std::string> contents;
  for (size_t i = 0; i < 70000; i++) contents.push_back(i % 7 == 0 ? std::string() : Content(i % 50, i));
  MemorySink sink;
  ASSERT_EQ(WriteAll(&sink, contents), "");
  ScratchDir dir;
  WriteFileBytes(dir / "many.zip", sink.bytes);
  ExpectEntries(ReadPackage(dir / "many.zip"), contents);
  size_t end = sink.bytes.size() - 22;
  EXPECT_EQ(U32(sink.bytes, end), 0x06054b50u);
  EXPECT_EQ(U16(sink.bytes, end + 10), 0xFFFF);
  EXPECT_EQ(U32(sink.bytes, end - 20), 0x07064b50u);
}

uint64_t U64(const std::string &b, size_t at) { return U32(b, at) | uint64_t(U32(b, at + 4)) << 32; }

// Past 4 GB of archive the central directory gives offsets, and for an
// entry of 4 GB or more its sizes, in the ZIP64 field: each offset must be
// where that entry's local header went. The data is one block of zeros
// given again and again, which the sink counts and does not keep.
TEST(ZipWriter, GivesEachEntrysOffsetAndSizesPastFourGigabytes) {
  static const char kZeros[1 << 20] = {};
  struct Headers : PackageSink {
    uint64_t at = 0;
    std::map<uint64_t, std::string> kept;  // by offset: every write but the data
    bool Write(const void *data, size_t n, std::string *) override {
      if (data != kZeros) kept[at] = std::string(static_cast<const char *>(data), n);
      at += n;
      return true;
    }
    bool Finish(std::string *) override { return true; }
  } sink;
  const uint64_t kGiB = uint64_t(1) << 30;
  const struct {
    const char *name;
    uint64_t size;
  } entries[] = {{"small", 1000}, {"large", 5 * kGiB}, {"after", 3 * kGiB}, {"last", 7}};
  ZipWriter zip(&sink, 0x6000, 0x5821);
  std::string reason;
  for (const auto &e : entries) {
    ZipEntry z;
    z.size = z.stored = e.size;
    ASSERT_TRUE(zip.Begin(e.name, z, &reason)) << reason;
    for (uint64_t left = e.size; left > 0;) {
      size_t n = size_t(std::min<uint64_t>(left, sizeof kZeros));
      ASSERT_TRUE(zip.Data(kZeros, n, &reason)) << reason;
      left -= n;
    }
  }
  ASSERT_TRUE(zip.Finish([&](size_t i) { return std::string(entries[i].name); }, &reason)) << reason;
  // The directory was written in one piece per entry, then the end records.
  auto central = sink.kept.end();
  for (size_t i = 0; i < 4 + 1; i++) --central;  // four headers, then the end records
  for (const auto &e : entries) {
    SCOPED_TRACE(e.name);
    const std::string &h = central->second;
    ASSERT_EQ(U32(h, 0), 0x02014b50u);
    size_t nameSize = U16(h, 28), extra = U16(h, 30);
    ASSERT_EQ(h.substr(46, nameSize), e.name);
    uint64_t stored = U32(h, 20), size = U32(h, 24), offset = U32(h, 42);
    size_t field = 46 + nameSize + 4;  // the ZIP64 field's values, in order
    if (size == 0xFFFFFFFFu) size = U64(h, field), field += 8;
    if (stored == 0xFFFFFFFFu) stored = U64(h, field), field += 8;
    if (offset == 0xFFFFFFFFu) offset = U64(h, field), field += 8;
    EXPECT_EQ(field, extra ? 46 + nameSize + extra : field);
    EXPECT_EQ(size, e.size);
    EXPECT_EQ(stored, e.size);
    auto local = sink.kept.find(offset);
    ASSERT_NE(local, sink.kept.end()) << "no header written at " << offset;
    EXPECT_EQ(U32(local->second, 0), 0x04034b50u);
    EXPECT_EQ(local->second.substr(30, nameSize), e.name);
    ++central;
  }
  EXPECT_GT(sink.at, 8 * kGiB);
}

// The tests' own reader, which every package test relies on, refuses what
// is broken: a byte of data, a local header's CRC, a cut end.
TEST(ZipWriter, TheTestsReaderRefusesABrokenArchive) {
  MemorySink sink;
  ASSERT_EQ(WriteAll(&sink, Contents()), "");
  std::string why;
  ExpectEntries(ReadPackageBytes(sink.bytes, &why), Contents());
  const size_t firstData = 30 + 2;  // "e0"'s header and name
  const struct {
    const char *what;
    size_t at;
    const char *reason;
  } cases[] = {{"a data byte", firstData + 3, "e0: another CRC"},
               {"the local CRC", 14, "e0: the local header differs from the central one"}};
  for (const auto &c : cases) {
    std::string broken = sink.bytes;
    broken[c.at] ^= 0x20;
    EXPECT_TRUE(ReadPackageBytes(broken, &why).empty()) << c.what;
    EXPECT_EQ(why, c.reason) << c.what;
  }
  EXPECT_TRUE(ReadPackageBytes(sink.bytes.substr(0, sink.bytes.size() - 1), &why).empty());
  EXPECT_EQ(why, "no end record");
}

// A sink that refuses: its reason is the writer's, and nothing more is
// asked of it.
TEST(ZipWriter, FailsWithTheSinksReason) {
  struct Refusing : PackageSink {
    size_t writes = 0;
    bool Write(const void *, size_t, std::string *reason) override {
      writes++;
      *reason = "the reader went away";
      return false;
    }
    bool Finish(std::string *) override { return true; }
  } sink;
  EXPECT_EQ(WriteAll(&sink, Contents()), "the reader went away");
  EXPECT_EQ(sink.writes, 1u);
}

// What the writer must refuse it refuses with its reason, writing nothing
// of the call (but a name found changed at the end, once the directory is
// out); every call after that gives the same reason and writes nothing.
TEST(ZipWriter, ARefusalIsKeptByEveryLaterCall) {
  ZipEntry stored;
  stored.crc = Crc32(0, "abc", 3);
  stored.size = stored.stored = 3;
  ZipEntry twoSizes = stored;
  twoSizes.stored = 4;
  const struct {
    const char *what;
    std::function<bool(ZipWriter &, std::string *)> refused;
    const char *reason;
    bool writesNothing;
  } cases[] = {
      {"a name past 65,535 bytes",
       [&](ZipWriter &zip, std::string *why) { return zip.Begin(std::string(kLongestZipName + 1, 'n'), stored, why); },
       "a part name too long for ZIP", true},
      {"a stored entry of two sizes", [&](ZipWriter &zip, std::string *why) { return zip.Begin("b", twoSizes, why); },
       "a stored entry of two sizes", true},
      {"data past its size",
       [&](ZipWriter &zip, std::string *why) { return zip.Begin("b", stored, why) && zip.Data("abcd", 4, why); },
       "an entry longer than its header says", true},
      {"the end before the data's",
       [&](ZipWriter &zip, std::string *why) {
         return zip.Begin("b", stored, why) && zip.Data("ab", 2, why) &&
                zip.Finish([](size_t i) { return i ? "b" : "a"; }, why);
       },
       "an entry ended before its data", true},
      {"a name changed by the end",
       [&](ZipWriter &zip, std::string *why) { return zip.Finish([](size_t) { return "aa"; }, why); },
       "an entry's name changed since its header", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    MemorySink sink;
    ZipWriter zip(&sink, 0, 0x21);
    std::string why;
    ASSERT_TRUE(zip.Begin("a", stored, &why) && zip.Data("abc", 3, &why)) << why;
    EXPECT_FALSE(c.refused(zip, &why));
    EXPECT_EQ(why, c.reason);
    size_t written = sink.bytes.size();
    if (c.writesNothing) {  // at most "a" whole and "b"'s header and 2 bytes
      EXPECT_LE(written, size_t(2 * 30 + 2 + 5));
    }
    std::string later;
    EXPECT_FALSE(zip.Begin("c", stored, &later));
    EXPECT_EQ(later, c.reason);
    later.clear();
    EXPECT_FALSE(zip.Data("abc", 3, &later));
    EXPECT_EQ(later, c.reason);
    later.clear();
    EXPECT_FALSE(zip.Finish([](size_t) { return "a"; }, &later));
    EXPECT_EQ(later, c.reason);
    EXPECT_EQ(sink.bytes.size(), written);
  }
}

// Past a file-size limit every later write fails: the first failure is the
// one reported.
TEST(ZipWriter, ReportsAFailedWrite) {
  ScratchDir dir;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1 << 20, 1 << 20};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    std::string message = WriteFile(dir / "big.zip");
    _exit(message.find("File too large") != std::string::npos ? 0 : message.empty() ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway, 2: another message";
}

}  // namespace
