// Pictures stored once: a file named more than once, or files of identical
// bytes, become one part that every page showing them refers to; so do the
// pages of a TIFF file whose containers are the same bytes.
#ifndef TOXPS_XPS_STORED_ONCE_H
#define TOXPS_XPS_STORED_ONCE_H

#include <cstddef>
#include <cstdint>

#include "xps/plan.h"

// The hash pictures are sorted by before their bytes are compared, and by
// which a shared part is checked as it is copied. SipHash-2-4 under a fixed
// key: its state is four words, so no chosen word undoes what an earlier
// one did (a hash that mixes each word into one word of state lets two
// files that differ in two words, say in a JPEG comment, collide at will).
class BytesHash {
 public:
  void Add(const unsigned char *bytes, size_t n);
  uint64_t Value() const;  // of everything added

 private:
  void Round(uint64_t word);
  uint64_t v_[4] = {0x736f6d6570736575ull ^ 0x0706050403020100ull, 0x646f72616e646f6dull ^ 0x0f0e0d0c0b0a0908ull,
                    0x6c7967656e657261ull ^ 0x0706050403020100ull, 0x7465646279746573ull ^ 0x0f0e0d0c0b0a0908ull};
  unsigned char tail_[8] = {};
  size_t tailLength_ = 0;
  uint64_t length_ = 0;
};

// Fills plan->storedAs when two of its pictures' parts are the same bytes
// (left empty when none are), and plan->sharedHashes for the pictures joined
// by comparing bytes, each side. Pictures of one file and equal parts
// (the same ranges and made bytes) are joined unread; of the rest, only
// parts of equal size are read, each once for its hash, on up to `threads`
// helpers (as XpsContext::threads); those of equal hashes once more to
// compare them. False, with the page and the reason, when such a file
// cannot be read. `hashBits` keeps that much of each hash for the sorting,
// of descriptions and of bytes (tests keep none, so that only the
// comparisons tell parts apart). May
// throw std::bad_alloc.
bool FindSameBytes(PackagePlan *plan, int threads, XpsError *error, uint64_t hashBits = ~0ull);

// Whether the pictures stored as another's part by their bytes, whose files
// the copy never reads, still hold the bytes the search compared; read on up
// to `threads` helpers once the parts are copied. False with *changed the
// first (in page order) that does not, or with the page and the reason when
// its file cannot be read (*changed then SIZE_MAX). May throw std::bad_alloc.
bool StoredAsStillTheSame(const PackagePlan &plan, int threads, size_t *changed, XpsError *error);

#endif
