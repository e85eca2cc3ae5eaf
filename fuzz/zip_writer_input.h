// How fuzz_zip_writer reads its input, and make_fuzz_seeds writes its
// seeds: 32-bit little-endian numbers, 0 past the end; first one for each
// field below, in this order, then those the plan draws
// (tests/support/zip_plans.h).
#ifndef TOXPS_FUZZ_ZIP_WRITER_INPUT_H
#define TOXPS_FUZZ_ZIP_WRITER_INPUT_H

#include <cstddef>
#include <cstdint>

enum ZipInputField {
  kCount,       // how many: % kMostEntries, or 65,535 and % kMoreEntries beyond
  kLargest,     // the largest entry: 1 << (% 17) bytes (1 past 65,535 entries)
  kDosTime,
  kDosDate,
  kPieces,      // % 4 == 3: the data in pieces of kPieceSize
  kPieceSize,   // 1 + % 70,000 bytes
  kFault,       // a ZipFault (% kFaults); none with 65,535 entries or more
  kFaultAt,     // the entry it meets (% count)
  kFaultBytes,  // how far it reaches: bytes too many or too few, or the sink's room
  kInputFields
};

const uint32_t kMostEntries = 48, kMoreEntries = 4500;

// Whether the input is one of 65,535 entries or more: about one in
// kManyEntriesOneIn, by a hash of all its bytes, so that however the corpus
// grows, those runs (most of a second each under the sanitizers, against a
// few milliseconds) stay that share of the runs.
const uint32_t kManyEntriesOneIn = 256;
inline bool ManyEntries(const uint8_t *data, size_t size) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h % kManyEntriesOneIn == 0;
}

// What the writer must refuse, with its reason, writing nothing more.
enum ZipFault {
  kNoFault,
  kNameTooLong,   // past kLongestZipName bytes
  kTwoSizes,      // a stored entry whose sizes differ
  kDataTooLong,   // more data than the header said
  kDataTooShort,  // less, then the next entry or the end
  kSinkFails,     // the sink refuses after kFaultBytes
  kNameChanged,   // a name other at the end than in its header, by kFaultBytes
  kFaults = 8     // the rest: no fault
};

#endif
