// TIFF files: which images of a file are pages (its chain of IFDs, less the
// reduced-resolution ones), what each page is, and where its tags and strips
// lie. Only the IFDs and the values of the tags a page needs are read, never
// a strip. A page that the XPS readers would draw wrongly is refused with the
// reason; what they draw alike is taken.
#ifndef TOXPS_PICTURES_TIFF_HEADER_H
#define TOXPS_PICTURES_TIFF_HEADER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pictures/image_header.h"

// Where a TIFF file's bytes come from: the whole file in memory (tests,
// fuzzing) or, when data is null, the open file read at offsets
// (platform::ReadAt).
struct TiffInput {
  const unsigned char *data = nullptr;
  FILE *file = nullptr;
  uint64_t size = 0;  // the file's length in bytes
};

// What the plan keeps of a page to find it again when its part is written.
struct TiffPlace {
  uint64_t ifd = 0;  // where the page's IFD starts
  bool bigEndian = false;
  bool bigTiff = false;
  // The file is this page's part byte for byte: the only page, first in the
  // file, and both readers read it as it is and alike.
  bool unchanged = false;
  // No reader draws the page as it is (some tiled kinds, separate planes, a predictor
  // or compression MuPDF lacks, ...): its part is made by decoding it
  // (tiff_decode.h). A check that finds a page drawn wrongly sets it, with
  // the reason, rather than refusing the page.
  bool decode = false;
};

// A tag the container carries as the source holds it: the colour map, JPEG
// tables, YCbCr's coefficients, subsampling and reference, the ICC profile.
struct TiffCopiedTag {
  uint16_t tag = 0, type = 0;
  uint32_t count = 0;
  uint64_t bytes = 0;          // count times the type's size
  bool inEntry = false;        // the value sits in the source's entry itself
  unsigned char value[8] = {};  // then here, in the source's byte order
  uint64_t offset = 0;          // else where it lies in the source
};

struct TiffStrip {
  uint64_t offset, length;
};

// One page as its container needs it: the facts it states itself and what it
// copies.
struct TiffPage {
  TiffPlace place;
  ImageHeader header;  // resolution by MuPDF's rule, orientation from the tag
  uint32_t samples = 1, bits = 1, compression = 1, photometric = 0;
  uint32_t fillOrder = 1, rowsPerStrip = 0;  // rows of every strip but the last
  uint32_t predictor = 1;
  uint32_t alphaKind = 0;   // ExtraSamples: 1 associated, 2 unassociated alpha; 0 none
  uint32_t faxOptions = 0;  // T4Options for G3, T6Options for G4
  std::vector<TiffCopiedTag> copied;        // ascending by tag
  // A palette page's colour map as the container states it, made anew where
  // the two readers would read the source's differently (red, green, blue,
  // 2^bits entries each); empty where the source's is copied.
  std::vector<uint16_t> colourMap;
  // The page's coded chunks: its strips in strip order, exactly as many as
  // the rows need; or, where tiled, its tiles row of tiles by row.
  std::vector<TiffStrip> strips;
  bool tiled = false;
  uint32_t tileWidth = 0, tileLength = 0;  // tiled: the size of every tile, edges padded
  std::string undrawn;  // place.decode: why no reader draws it as it is
};

// The most images (IFDs) one file may hold, pages or not: a chain longer
// than that is a damaged or hostile file, and each page costs the plan some
// memory.
const size_t kMostTiffImages = 65536;
// The most strips (or tiles) of one page: 16 bytes each while its part is made.
const size_t kMostTiffStrips = size_t(1) << 20;
// The most strips and IFD entries the pages of one file may have in all:
// each strip costs the plan 8 bytes of its container until the document is
// written, and each entry is read once a walk.
const size_t kMostTiffStripsInFile = 4 * kMostTiffStrips;
const size_t kMostTiffEntriesInFile = size_t(1) << 22;

// Whether an IFD is a reduced-resolution image, and so no page: bit 0 of
// NewSubfileType, or the old SubfileType 2. The one rule for every reader of
// TIFF files here.
bool IsReducedTiffImage(uint64_t newSubfileType, uint64_t oldSubfileType);

// libtiff's 8-bit reading of a colour map (which libgxps draws): each entry
// shifted right by this, given the largest of all its entries; the values as
// they are where every one is below 256, else their high bytes.
unsigned TiffColourMapShift(uint64_t largestEntry);

// Where the first image that is a page starts, by the rule above; nothing of
// it is judged. False, with the reason, for damage before it.
bool FindFirstTiffPage(const TiffInput &in, uint64_t *ifd, std::string *reason);

// Walks the file's chain of IFDs and appends each page to *pages, in file
// order, stopping after `most` pages. False, with the reason, at the first
// image that cannot be a page or at damage in the chain; *pages then holds the pages before it, so that the
// failing page's number is pages->size() + 1 of the file. Never throws but
// std::bad_alloc.
struct TiffPageFacts {
  ImageHeader header;  // of a page to decode: its size, resolution and orientation alone
  TiffPlace place;
  std::string undrawn;  // place.decode: why no reader draws it as it is
};
// `each`, where given, is shown each page as it is read, with everything
// its container needs (ReadTiffPage's page, but for place.unchanged, known
// only once the walk is done), so that no IFD is read twice.
bool ReadTiffPages(const TiffInput &in, std::vector<TiffPageFacts> *pages, std::string *reason,
                   size_t most = SIZE_MAX, const std::function<void(TiffPage &)> *each = nullptr);

// Reads the page at `place` again, with everything its container needs. The
// same checks as ReadTiffPages; false with the reason when the file no
// longer holds that page.
bool ReadTiffPage(const TiffInput &in, const TiffPlace &place, TiffPage *page,
                  std::string *reason);

#endif
