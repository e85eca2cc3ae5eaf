// Reads a written package back, entry by entry in archive order, with a
// reader of the tests' own (package_reader.cpp), apart from the writer's.
#ifndef TOXPS_TESTS_PACKAGE_READER_H
#define TOXPS_TESTS_PACKAGE_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "raw_deflate.h"  // what the readers of entries use beside it

struct PackageEntry {
  std::string name;
  std::string data;
  uint16_t method;  // kStored or kDeflated
};

const uint16_t kStored = 0, kDeflated = 8;

// Every entry with its uncompressed bytes; empty (and a failed check) when
// the file is not a readable ZIP archive.
std::vector<PackageEntry> ReadPackage(const std::string &path);
// The same from an archive's bytes, quietly: empty with `why` when they are
// no readable archive.
std::vector<PackageEntry> ReadPackageBytes(const std::string &archive, std::string *why);

// The data of the entry `name`, or a text saying there is none (which no
// expected content matches).
std::string EntryData(const std::vector<PackageEntry> &entries, const std::string &name);

#endif
