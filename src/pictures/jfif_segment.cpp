// The inserted segment: APP0, length 16, "JFIF\0", version 1.01, unit 1
// (dots per inch), the two densities, no thumbnail.
#include "pictures/jfif_segment.h"

namespace {

const uint64_t kSoiLength = 2;

void Append16(std::string &out, int32_t v) {
  out.push_back(char(v >> 8 & 0xFF));
  out.push_back(char(v & 0xFF));
}

}  // namespace

bool SizedAlikeOnlyWithJfif(const ImageHeader &h) {
  return h.format == ImageFormat::kJpeg && !h.jfif && (h.xdpi != 96 || h.ydpi != 96);
}

std::unique_ptr<PicturePart> WithJfifSegment(const ImageHeader &h, uint64_t size) {
  if (h.xdpi < 1 || h.ydpi < 1 || h.xdpi > 0xFFFF || h.ydpi > 0xFFFF || size < kSoiLength)
    return nullptr;
  std::unique_ptr<PicturePart> part(new PicturePart);
  // SOI is made here too, so that the part's first bytes are a JPEG's start
  // whatever follows; the file from its first marker on.
  part->made.assign("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01", 14);
  Append16(part->made, h.xdpi);
  Append16(part->made, h.ydpi);
  part->made.append(2, '\0');
  part->extents.push_back(Extent{Extent::kMade, 0, part->made.size()});
  part->extents.push_back(Extent{Extent::kFile, kSoiLength, size - kSoiLength});
  return part;
}
