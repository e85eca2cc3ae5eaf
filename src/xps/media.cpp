// ISO and North American paper sizes.
#include "xps/media.h"

#include <strings.h>

// Both lookups return pointers into this array, so callers free nothing, and the first matching
// row wins.
const Media kMedia[] = {
    {"A3", "ISOA3", 297000, 420000, 8, "A3"},
    {"A4", "ISOA4", 210000, 297000, 9, "A4"},
    {"A5", "ISOA5", 148000, 210000, 11, "A5"},
    {"B5", "ISOB5Envelope", 176000, 250000, 34, "B5 (ISO)"},
    {"Letter", "NorthAmericaLetter", 215900, 279400, 1, "Letter"},
    {"Legal", "NorthAmericaLegal", 215900, 355600, 5, "Legal"},
    {"Tabloid", "NorthAmericaTabloid", 279400, 431800, 3, "Tabloid"},
};
const size_t kMediaCount = sizeof kMedia / sizeof kMedia[0];

namespace {

bool SameText(const char *a, const std::string &b) { return strcasecmp(a, b.c_str()) == 0; }

}  // namespace

const Media *FindMediaByKeyword(const std::string &keyword) {
  for (const Media &m : kMedia)
    if (SameText(m.keyword, keyword)) return &m;
  return nullptr;
}

const Media *FindMediaByName(const std::string &name) {
  for (const Media &m : kMedia)
    if (SameText(m.name, name)) return &m;
  return nullptr;
}

// Multiplying before dividing keeps the fraction of an inch: 297000 gives 28512000 / 25400 = 1122,
// while dividing first would give 11 * 96 = 1056. The 64-bit product leaves room for long lengths.
int32_t MicronsToUnits(int64_t microns) { return int32_t(microns * 96 / 25400); }
