// A picture part's bytes, in the order the archive holds them: ranges of the
// source file, and bytes made here (a new container's header, an inserted
// segment). A JPEG or PNG page is one range, the whole file, unless a
// resolution is restated in it; a TIFF page may be a new header followed by
// its strips, copied from the source unchanged.
// A picture XPS cannot hold as it is has no extents: its part is made when
// it is written, by decoding the file (pictures/decoded_part.h).
#ifndef TOXPS_PICTURES_PICTURE_PART_H
#define TOXPS_PICTURES_PICTURE_PART_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pictures/decoded_picture.h"
#include "pictures/image_header.h"

struct Extent {
  enum Kind : uint8_t { kFile, kMade };
  Kind kind;
  uint64_t offset;  // into the source file (kFile) or into PicturePart::made (kMade)
  uint64_t length;
};

// The part of a page whose bytes are not simply its whole file. Pages that
// are (a JPEG or PNG as it is, a TIFF file that is its only page) carry
// none, so a plan of 100,000 of them holds no list at all.
// A part made by decoding its file: what the file is, the facts the plan
// read (the decode must give the same), and for a TIFF file which page.
struct Decoding {
  DecodedFacts facts;
  uint64_t tiffIfd = 0;  // SourceKind::kTiff: where the page's IFD starts
  // facts.rebuildsJpeg: the rebuilt JPEG's resolution stated in JFIF, as any
  // JPEG page's is (jfif_segment.h), by the header the plan read from it.
  bool statesJfif = false;
  ImageHeader jpeg;
};

struct PicturePart {
  std::string made;             // the bytes the kMade extents point into
  std::vector<Extent> extents;  // in order; their lengths add up to Size()
  // Set for a part made by decoding (then no extents): its size is known
  // only once made.
  std::unique_ptr<Decoding> decoding;

  uint64_t Size() const {
    uint64_t n = 0;
    for (const Extent &e : extents) n += e.length;
    return n;
  }
};

#endif
