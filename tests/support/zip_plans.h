// Plans of ZIP entries written through the package's ZIP writer into memory
// and read back by libarchive, a reader apart from both the writer and the
// tests' own. One drawing for the gtest suite, which draws from a seeded
// generator, and the fuzz target, which draws from its input; no test
// framework here, so that both take it.
#ifndef TOXPS_TESTS_ZIP_PLANS_H
#define TOXPS_TESTS_ZIP_PLANS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/zip_writer.h"

struct PlannedEntry {
  std::string name, data;
  bool deflated = false;
};

// The numbers a plan is drawn from, as many as it asks for.
typedef std::function<uint32_t()> Draw;

// `count` entries, each named uniquely from pieces of part names, ASCII and
// UTF-8 of two, three and four bytes, and now and then (a few a plan at
// most) a name as long as the writer takes or nearly; a quarter of them
// empty, the others up to `largest` bytes of text (which deflates) or noise
// (which does not), stored or deflated.
std::vector<PlannedEntry> DrawPlan(const Draw &draw, size_t count, size_t largest);

// The writer's entry for `p`, with its bytes as the archive stores them;
// false when they cannot be made.
bool EntryFor(const PlannedEntry &p, ZipEntry *entry, std::string *stored);

// The archive of `plan`, every entry stamped with the DOS time and date
// given, the data handed over in pieces of `piece` bytes (0: each whole);
// false with the writer's reason.
bool WritePlan(const std::vector<PlannedEntry> &plan, uint16_t dosTime, uint16_t dosDate, size_t piece,
               std::string *archive, std::string *reason);

// Whether libarchive reads `archive` as `plan` by the central directory
// and, unless `centralOnly`, by the local headers alone too: the entries in
// order with their names, sizes, regular files' modes and data, every CRC
// checked as it reads. False with the first difference.
bool ReadsBackAs(const std::string &archive, const std::vector<PlannedEntry> &plan, std::string *why,
                 bool centralOnly = false);

#endif
