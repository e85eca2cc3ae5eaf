/*
 * Compares the opening entries of a written package with fixture files, position by position. The
 * name table fixes both the files that are read and the order the package must have, so the two
 * checks share one list. The files are loaded on first use and kept for the rest of the run. Index
 * 1 is the content types, the one part whose expected text depends on whether the document holds
 * PNG pictures.
 */
#include "fixed_parts_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "files.h"

namespace {

const char *const kNames[] = {
    "FixedDocumentSequence.fdseq",
    "[Content_Types].xml",
    "_rels/FixedDocumentSequence.fdseq.rels",
    "_rels/.rels",
    "Metadata/Job_PT.xml",
    "Metadata/MXDC_Empty_PT.xml",
    "Documents/1/_rels/FixedDocument.fdoc.rels",
};

std::vector<ExpectedPart> Load() {
  std::vector<ExpectedPart> parts;
  for (const char *name : kNames)
    parts.push_back({name, ReadFileBytes(std::string(TOXPS_FIXTURES "/fixed_parts/") + name)});
  return parts;
}

// A long text differing in one byte is found by where it differs, so the
// failure shows that place rather than both texts whole.
testing::AssertionResult SameBytes(const std::string &got, const std::string &want) {
  if (got == want) return testing::AssertionSuccess();
  // The search stops at the shorter length, so "abc" against "abcd" is reported as differing at
  // byte 3.
  size_t at = size_t(std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()),
                                   want.begin()).first - got.begin());
  size_t from = at < 20 ? 0 : at - 20;
  return testing::AssertionFailure()
         << "differs from the fixture at byte " << at << " (" << got.size() << " bytes, fixture "
         << want.size() << ")\n  written: " << testing::PrintToString(got.substr(from, 60))
         << "\n  fixture: " << testing::PrintToString(want.substr(from, 60));
}

}  // namespace

const std::vector<ExpectedPart> &ExpectedFixedParts() {
  static const std::vector<ExpectedPart> parts = Load();
  return parts;
}

void ExpectFixedParts(const std::vector<PackageEntry> &entries, bool holdsPng) {
  const std::vector<ExpectedPart> &parts = ExpectedFixedParts();
  static const std::string pngTypes = ReadFileBytes(TOXPS_FIXTURES "/png/" + parts[1].name);
  // Strictly more, because the entry after the fixed parts is read too; a shorter package returns
  // here before an index can run past its end.
  ASSERT_GT(entries.size(), parts.size());
  for (size_t i = 0; i < parts.size(); i++) {
    const std::string &text = holdsPng && i == 1 ? pngTypes : parts[i].text;
    EXPECT_EQ(entries[i].name, parts[i].name);
    EXPECT_TRUE(SameBytes(entries[i].data, text)) << parts[i].name;
    EXPECT_EQ(entries[i].method, kDeflated) << parts[i].name;
  }
  EXPECT_EQ(entries[parts.size()].name, "Documents/1/FixedDocument.fdoc");
}
