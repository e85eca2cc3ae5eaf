// The seven parts every package starts with, as tests/fixtures/fixed_parts
// holds them: one file per part under the part's own name, byte for byte.
// Written packages are checked against these files, never against the
// writer's own constants, so a changed byte in the writer shows.
#ifndef TOXPS_TESTS_FIXED_PARTS_FIXTURE_H
#define TOXPS_TESTS_FIXED_PARTS_FIXTURE_H

#include <string>
#include <vector>

#include "package_reader.h"

struct ExpectedPart {
  std::string name, text;
};

// In package order; read once, a failed check when a file is missing.
const std::vector<ExpectedPart> &ExpectedFixedParts();

// `entries` open with the seven fixed parts, compressed and byte for byte as
// the fixture has them, followed by the fixed document. A document holding
// PNG pictures has the content types of fixtures/png instead.
void ExpectFixedParts(const std::vector<PackageEntry> &entries, bool holdsPng = false);

#endif
