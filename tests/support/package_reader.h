// Reads a written package back with libzip, entry by entry in archive order.
#ifndef TOXPS_TESTS_PACKAGE_READER_H
#define TOXPS_TESTS_PACKAGE_READER_H

#include <cstdint>
#include <string>
#include <vector>

struct PackageEntry {
  std::string name;
  std::string data;
  uint16_t method;  // ZIP_CM_STORE or ZIP_CM_DEFLATE
};

// Every entry with its uncompressed bytes; empty (and a failed check) when
// the file is not a readable ZIP archive.
std::vector<PackageEntry> ReadPackage(const std::string &path);

// The data of the entry `name`, or a text saying there is none (which no
// expected content matches).
std::string EntryData(const std::vector<PackageEntry> &entries, const std::string &name);

// Raw deflate data (an entry's bytes as stored) inflated; "<error>" when
// zlib refuses it or it does not end exactly where the stream ends.
std::string RawInflated(const std::string &data);

#endif
