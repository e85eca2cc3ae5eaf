#include "pictures/png_phys.h"

#include <string>

#include "pictures/png_encode.h"

namespace {

const uint64_t kIhdrEnd = 8 + 25;      // the signature, then IHDR's 13 bytes in a chunk
const uint64_t kPhysChunkLength = 21;  // length, type, 9 bytes, CRC
const int32_t kLibpngDefaultDpi = 96;  // libgxps's and GhostXPS's, without a pHYs in metres

// libpng's reading of one axis in whole dots per inch, as GhostXPS rounds it.
int32_t LibpngDpi(const ImageHeader &h, uint32_t perMetre) {
  if (h.physAt == 0 || h.physUnit != 1) return kLibpngDefaultDpi;
  return int32_t((uint64_t(perMetre) * 254 + 5000) / 10000);
}

}  // namespace

bool SizedAlikeOnlyWithPhys(const ImageHeader &h) {
  return h.format == ImageFormat::kPng &&
         (LibpngDpi(h, h.physX) != h.xdpi || LibpngDpi(h, h.physY) != h.ydpi);
}

std::unique_ptr<PicturePart> WithPhysRestated(const ImageHeader &h, uint64_t size) {
  uint32_t perMetre = PerMetre(uint32_t(h.xdpi));
  if (h.xdpi != h.ydpi || perMetre == 0 || size <= kIhdrEnd) return nullptr;
  std::unique_ptr<PicturePart> part(new PicturePart);
  part->made = PhysChunk(perMetre, perMetre);
  uint64_t at = h.physAt ? h.physAt : kIhdrEnd, after = h.physAt ? at + kPhysChunkLength : at;
  if (at < kIhdrEnd || after > size) return nullptr;
  part->extents.push_back(Extent{Extent::kFile, 0, at});
  part->extents.push_back(Extent{Extent::kMade, 0, part->made.size()});
  if (after < size) part->extents.push_back(Extent{Extent::kFile, after, size - after});
  return part;
}
