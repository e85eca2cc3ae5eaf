// Raw deflate for short texts as one final block of the fixed Huffman codes.
// zlib builds Huffman trees for every block, whatever its level or strategy,
// and for the page markup and relationships of every page that took most of
// the time of writing a document of small pictures; on texts this short the
// fixed codes lose little to built ones.
#ifndef TOXPS_PACKAGE_FIXED_DEFLATE_H
#define TOXPS_PACKAGE_FIXED_DEFLATE_H

#include <cstdint>
#include <string>
#include <vector>

// Keeps its match tables between texts, so one serves many.
class FixedDeflater {
 public:
  // `text` as raw deflate data (no zlib header) in `out`; any length, though
  // the fixed codes only pay on a few KB. Throws std::bad_alloc.
  void Deflate(const std::string &text, std::string *out);

 private:
  // Positions are stored as base_ + position + 1; base_ and below: none.
  std::vector<uint32_t> head_;  // by hash of 3 bytes: the last position
  std::vector<uint32_t> prev_;  // by position: the previous one of the same hash
  uint32_t base_ = 0;
};

#endif
