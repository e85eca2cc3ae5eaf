// The inserted segment: APP0, length 16, "JFIF\0", version 1.01, unit 1
// (dots per inch), the two densities, no thumbnail. A restated segment keeps
// its length, version and thumbnail: only its five bytes of unit and
// densities are made.
#include "pictures/jfif_segment.h"

namespace {

const uint64_t kSoiLength = 2;
const uint64_t kDensityLength = 5;  // unit, X and Y density
const int32_t kGxpsDefaultDpi = 96;  // libgxps's, for a JPEG without a density in inches or cm

void Append16(std::string &out, int32_t v) {
  out.push_back(char(v >> 8 & 0xFF));
  out.push_back(char(v & 0xFF));
}

// libgxps's reading of one axis against MuPDF's whole dots per inch.
bool GxpsReads(const ImageHeader &h, int32_t density, int32_t dpi) {
  if (!h.jfif || (h.jfifUnit != 1 && h.jfifUnit != 2)) return dpi == kGxpsDefaultDpi;
  if (h.jfifUnit == 1) return density == dpi;
  return int64_t(density) * 254 == int64_t(dpi) * 100;
}

void AppendDensity(std::string &out, const ImageHeader &h) {
  out.push_back('\x01');
  Append16(out, h.xdpi);
  Append16(out, h.ydpi);
}

}  // namespace

bool SizedAlikeOnlyWithJfif(const ImageHeader &h) {
  return h.format == ImageFormat::kJpeg &&
         !(GxpsReads(h, h.jfifX, h.xdpi) && GxpsReads(h, h.jfifY, h.ydpi));
}

std::unique_ptr<PicturePart> WithJfifSegment(const ImageHeader &h, uint64_t size) {
  if (h.xdpi < 1 || h.ydpi < 1 || h.xdpi > 0xFFFF || h.ydpi > 0xFFFF || size < kSoiLength)
    return nullptr;
  std::unique_ptr<PicturePart> part(new PicturePart);
  if (h.jfif) {
    if (h.jfifAt < kSoiLength || h.jfifAt + kDensityLength > size) return nullptr;
    AppendDensity(part->made, h);
    part->extents.push_back(Extent{Extent::kFile, 0, h.jfifAt});
    part->extents.push_back(Extent{Extent::kMade, 0, kDensityLength});
    uint64_t after = h.jfifAt + kDensityLength;
    part->extents.push_back(Extent{Extent::kFile, after, size - after});
    return part;
  }
  // SOI is made here too, so that the part's first bytes are a JPEG's start
  // whatever follows; the file from its first marker on.
  part->made.assign("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13);
  AppendDensity(part->made, h);
  part->made.append(2, '\0');
  part->extents.push_back(Extent{Extent::kMade, 0, part->made.size()});
  part->extents.push_back(Extent{Extent::kFile, kSoiLength, size - kSoiLength});
  return part;
}
