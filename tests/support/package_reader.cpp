/*
 * Unpacks an archive into memory so that tests can compare entry names, methods and contents.
 * ReadPackage gathers the entries, EntryData searches that list for the first with a given name,
 * and RawInflated works separately on raw compressed bytes.
 */
#include "package_reader.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

std::vector<PackageEntry> ReadPackage(const std::string &path) {
  std::vector<PackageEntry> entries;
  int error = 0;
  zip_t *archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    ADD_FAILURE() << "not a readable archive: " << path << " (libzip error " << error << ")";
    return entries;
  }
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; i++) {
    zip_stat_t st;
    zip_stat_index(archive, zip_uint64_t(i), 0, &st);
    PackageEntry e{st.name, std::string(size_t(st.size), '\0'), st.comp_method};
    zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
    EXPECT_NE(file, nullptr) << st.name;
    if (file) {
      EXPECT_EQ(zip_fread(file, &e.data[0], st.size), zip_int64_t(st.size)) << st.name;
      EXPECT_EQ(zip_fclose(file), 0) << st.name << ": CRC or read error";
    }
    entries.push_back(std::move(e));
  }
  // Closes without writing anything back; the archive was opened for reading.
  zip_discard(archive);
  return entries;
}

std::string EntryData(const std::vector<PackageEntry> &entries, const std::string &name) {
  for (const PackageEntry &e : entries)
    if (e.name == name) return e.data;
  return "(no entry " + name + ")";
}

std::string RawInflated(const std::string &data) {
  z_stream z = {};
  // Negative window bits mean raw deflate, with no zlib header or checksum; 15 allows the full 32
  // KB window.
  if (inflateInit2(&z, -15) != Z_OK) return "<error>";
  std::string out, chunk(65536, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = uInt(data.size());
  int status = Z_OK;
  // Output comes in pieces of up to 65536 bytes. Truncated input ends the loop with Z_BUF_ERROR,
  // as inflate can then make no progress.
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef *>(&chunk[0]);
    z.avail_out = uInt(chunk.size());
    status = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, 0, chunk.size() - z.avail_out);
  }
  bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? out : "<error>";
}
