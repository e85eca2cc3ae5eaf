// Random plans written through the ZIP writer into memory and read back by
// libarchive, a reader apart from both the writer and the tests' own: names
// of every length and byte (UTF-8 beyond ASCII too), empty entries, stored
// and deflated data, counts past 65,535; the same names, sizes and data, in
// order, with every CRC checked by libarchive as it reads.
#include <gtest/gtest.h>

#include <archive.h>
#include <locale.h>
#include <archive_entry.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "memory_sink.h"
#include "package_reader.h"
#include "package/crc32.h"
#include "package/zip_writer.h"

namespace {

struct Planned {
  std::string name, data;
  bool deflated;
};

std::vector<Planned> RandomPlan(std::mt19937 &random, size_t count, size_t largest) {
  static const char *kPieces[] = {"Documents/", "1/", "Pages/", "_rels/", ".fpage", "Ä", "日本", "x", "[", "]"};
  std::vector<Planned> plan(count);
  for (size_t i = 0; i < count; i++) {
    Planned &p = plan[i];
    p.name = std::to_string(i) + "/";  // unique
    for (size_t k = random() % 6; k > 0; k--) p.name += kPieces[random() % 10];
    p.name += "p";  // a name ending in '/' is a folder's, which no part is
    size_t size = random() % 4 == 0 ? 0 : random() % (largest + 1);
    p.data.resize(size);
    bool text = random() % 2 == 0;  // text compresses, noise does not
    for (size_t k = 0; k < size; k++) p.data[k] = char(text ? 'a' + random() % 4 : random());
    p.deflated = random() % 2 == 0;
  }
  return plan;
}

std::string Written(const std::vector<Planned> &plan) {
  MemorySink sink;
  ZipWriter zip(&sink, uint16_t(random() & 0xFFFF), 0x5821);
  zip.Reserve(plan.size());
  std::string reason;
  for (const Planned &p : plan) {
    ZipEntry e;
    e.deflated = p.deflated;
    e.crc = Crc32(0, p.data.data(), p.data.size());
    e.size = p.data.size();
    std::string stored = p.deflated ? RawDeflated(p.data) : p.data;
    e.stored = stored.size();
    EXPECT_TRUE(zip.Begin(p.name, e, &reason) && zip.Data(stored.data(), stored.size(), &reason)) << reason;
  }
  EXPECT_TRUE(zip.Finish([&](size_t i) { return plan[i].name; }, &reason)) << reason;
  return sink.bytes;
}

// libarchive gives UTF-8 names by way of the locale's: on this thread
// alone, a UTF-8 one while it reads.
struct Utf8Locale {
  Utf8Locale() : made(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0))), old(made ? uselocale(made) : locale_t(0)) {}
  ~Utf8Locale() {
    if (!made) return;
    uselocale(old);
    freelocale(made);
  }
  locale_t made, old;
};

void ExpectReadBack(const std::string &bytes, const std::vector<Planned> &plan) {
  Utf8Locale utf8;
  ASSERT_TRUE(utf8.made) << "no C.UTF-8 locale";
  struct archive *a = archive_read_new();
  archive_read_support_format_zip_seekable(a);  // by the central directory
  ASSERT_EQ(archive_read_open_memory(a, bytes.data(), bytes.size()), ARCHIVE_OK) << archive_error_string(a);
  struct archive_entry *entry;
  size_t i = 0;
  int status;
  while ((status = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    ASSERT_LT(i, plan.size());
    const char *name = archive_entry_pathname_utf8(entry);
    EXPECT_EQ(std::string(name ? name : "(none)"), plan[i].name) << i;
    EXPECT_EQ(archive_entry_size(entry), la_int64_t(plan[i].data.size())) << plan[i].name;
    std::string data, block(65536, '\0');
    la_ssize_t n;
    while ((n = archive_read_data(a, &block[0], block.size())) > 0) data.append(block, 0, size_t(n));
    ASSERT_EQ(n, 0) << plan[i].name << ": " << archive_error_string(a);  // a CRC that differs fails here
    EXPECT_TRUE(data == plan[i].data) << plan[i].name;
    i++;
  }
  const char *error = archive_error_string(a);
  EXPECT_EQ(status, ARCHIVE_EOF) << (error ? error : "");
  EXPECT_EQ(i, plan.size());
  archive_read_free(a);
}

TEST(ZipWriterPlans, ReadBackByAnotherReader) {
  std::random_device seeder;
  unsigned seed = seeder();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int round = 0; round < 20; round++) {
    std::vector<Planned> plan = RandomPlan(random, 1 + random() % 200, 1 << (random() % 18));
    ExpectReadBack(Written(plan), plan);
  }
  std::vector<Planned> many = RandomPlan(random, 70000, 8);  // the ZIP64 end records
  ExpectReadBack(Written(many), many);
}

}  // namespace
