// A picture part's bytes, in the order the archive holds them: ranges of the
// source file, and bytes made here (a new container's header, an inserted
// segment). A JPEG or PNG page is one range, the whole file; a TIFF page may
// be a new header followed by its strips, copied from the source unchanged.
#ifndef TOXPS_PICTURES_PICTURE_PART_H
#define TOXPS_PICTURES_PICTURE_PART_H

#include <cstdint>
#include <string>
#include <vector>

struct Extent {
  enum Kind : uint8_t { kFile, kMade };
  Kind kind;
  uint64_t offset;  // into the source file (kFile) or into PicturePart::made (kMade)
  uint64_t length;
};

// The part of a page whose bytes are not simply its whole file. Pages that
// are (every JPEG and PNG) carry none, so a plan of 100,000 of them holds no
// list at all.
struct PicturePart {
  std::string made;             // the bytes the kMade extents point into
  std::vector<Extent> extents;  // in order; their lengths add up to Size()

  uint64_t Size() const {
    uint64_t n = 0;
    for (const Extent &e : extents) n += e.length;
    return n;
  }
};

#endif
