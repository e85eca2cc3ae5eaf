// The TIFF reader and the page container on arbitrary files. Whatever the
// input, the reader refuses it in one line or gives pages the writer can
// place; each page read again gives the same header, and its container is a
// TIFF that libtiff opens with the page's own tags, stated resolution and
// no orientation, around exactly the strips the reader found, byte for byte.
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pictures/tiff_container.h"
#include "pictures/tiff_header.h"

namespace {

// Caps the work on one input: a small file can chain many pages, and each page checked here is
// read again, rebuilt and opened by libtiff.
const size_t kMostPagesChecked = 8;

// The handle libtiff passes to the callbacks below. The bytes are borrowed and must outlive the
// open TIFF; a seek may leave `at` past their end.
struct Memory {
  const std::string *bytes;
  uint64_t at;
};

// Clamps before it subtracts, so a position past the end leaves 0 bytes instead of wrapping. With
// 100 bytes and `at` 90, a request for 16 copies 10 and leaves `at` at 100.
tmsize_t ReadMemory(thandle_t h, void *out, tmsize_t n) {
  Memory *m = static_cast<Memory *>(h);
  uint64_t left = m->bytes->size() - std::min<uint64_t>(m->at, m->bytes->size());
  size_t k = size_t(std::min<uint64_t>(left, uint64_t(n)));
  if (k) std::memcpy(out, m->bytes->data() + m->at, k);
  m->at += k;
  return tmsize_t(k);
}
tmsize_t WriteNothing(thandle_t, void *, tmsize_t) { return 0; }
// The offset is unsigned, so a negative one arrives wrapped and the addition wraps it back. The
// result is not clamped; ReadMemory copes with that.
toff_t SeekMemory(thandle_t h, toff_t off, int whence) {
  Memory *m = static_cast<Memory *>(h);
  if (whence == SEEK_SET) m->at = off;
  else if (whence == SEEK_CUR) m->at += off;
  else m->at = m->bytes->size() + off;
  return m->at;
}
int CloseNothing(thandle_t) { return 0; }
toff_t SizeOf(thandle_t h) { return static_cast<Memory *>(h)->bytes->size(); }
// Returning 0 says that no mapping is available, which sends libtiff through ReadMemory; the "m"
// in the open mode asks for the same.
int MapNothing(thandle_t, void **, toff_t *) { return 0; }
void UnmapNothing(thandle_t, void *, toff_t) {}

void Silent(const char *, const char *, va_list) {}

// TIFFGetField writes through an untyped pointer, so `sixteen` must match the width libtiff keeps
// the tag in. An absent tag gives UINT64_MAX, which no 16-bit or 32-bit value can equal.
uint64_t Field(TIFF *t, ttag_t tag, bool sixteen) {
  uint16_t s = 0;
  uint32_t l = 0;
  if (sixteen) return TIFFGetField(t, tag, &s) ? s : UINT64_MAX;
  return TIFFGetField(t, tag, &l) ? l : UINT64_MAX;
}

// What libtiff reads of the container against what the reader found.
void CheckContainer(const std::string &part, const TiffPage &page, const uint8_t *source) {
  Memory m{&part, 0};
  TIFF *t = TIFFClientOpen("container", "rm", &m, ReadMemory, WriteNothing, SeekMemory,
                           CloseNothing, SizeOf, MapNothing, UnmapNothing);
  Require(t != nullptr);
  Require(Field(t, TIFFTAG_IMAGEWIDTH, false) == uint64_t(page.header.width));
  Require(Field(t, TIFFTAG_IMAGELENGTH, false) == uint64_t(page.header.height));
  Require(Field(t, TIFFTAG_SAMPLESPERPIXEL, true) == page.samples);
  Require(Field(t, TIFFTAG_BITSPERSAMPLE, true) == page.bits);
  Require(Field(t, TIFFTAG_COMPRESSION, true) == page.compression);
  Require(Field(t, TIFFTAG_PHOTOMETRIC, true) == page.photometric);
  Require(Field(t, TIFFTAG_RESOLUTIONUNIT, true) == RESUNIT_INCH);
  uint16_t orientation;
  // TIFFGetField, unlike TIFFGetFieldDefaulted, fails for a tag the file does not hold, so this
  // proves the tag's absence and not a default of 1.
  Require(!TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation));
  float x = 0, y = 0;
  Require(TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y));
  // The header's values are narrowed to float, the type libtiff hands back, so that exact equality
  // is a fair test.
  Require(x == float(page.header.xdpi) && y == float(page.header.ydpi));
  Require(TIFFNumberOfStrips(t) == page.strips.size());
  std::vector<unsigned char> raw;
  // Both arrays belong to the TIFF handle: they are not freed here, and must not be used once it
  // reads another directory or closes.
  uint64_t *offsets = nullptr, *counts = nullptr;
  Require(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) &&
          TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts));
  for (size_t i = 0; i < page.strips.size(); i++) {
    const TiffStrip &s = page.strips[i];
    if (page.compression == COMPRESSION_OJPEG) {  // libtiff reads no raw old-style JPEG
      Require(counts[i] == s.length && offsets[i] + counts[i] <= part.size() &&
              std::memcmp(part.data() + offsets[i], source + s.offset, size_t(s.length)) == 0);
      continue;
    }
    // The spare byte exposes a strip that is too long: for a length of 10 the buffer holds 11, so
    // a 12-byte strip returns 11, not 10. It also keeps the buffer from being empty.
    raw.resize(size_t(s.length) + 1);
    tmsize_t n = TIFFReadRawStrip(t, uint32_t(i), raw.data(), tmsize_t(raw.size()));
    // The count is compared first, so an error return of -1 never becomes a huge memcmp length.
    Require(n == tmsize_t(s.length) && std::memcmp(raw.data(), source + s.offset, size_t(n)) == 0);
  }
  Require(!TIFFReadDirectory(t));  // one image a container
  TIFFClose(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(Silent);
  TiffInput in;
  in.data = data;
  in.size = size;
  std::vector<TiffPageFacts> pages;
  std::string reason;
  if (!ReadTiffPages(in, &pages, &reason)) {
    Require(!reason.empty() && reason.find('\n') == std::string::npos);
    return 0;
  }
  Require(!pages.empty());
  for (size_t i = 0; i < pages.size() && i < kMostPagesChecked; i++) {
    const ImageHeader &h = pages[i].header;
    Require(h.format == ImageFormat::kTiff && h.width > 0 && h.height > 0 && h.xdpi > 0 &&
            h.ydpi > 0 && h.orientation >= 1 && h.orientation <= 8);
    TiffPage page;
    Require(ReadTiffPage(in, pages[i].place, &page, &reason));
    Require(page.header.width == h.width && page.header.xdpi == h.xdpi &&
            page.header.orientation == h.orientation && page.header.colour == h.colour);
    PicturePart part;
    if (!BuildTiffContainer(page, &part, &reason)) continue;  // past 4 GiB: not from a small input
    std::string bytes;
    // The extents, joined in order, are the container: made bytes come from `part.made`, the rest
    // straight from the input. Each range is checked against its source before it is copied.
    for (const Extent &e : part.extents) {
      Require(e.length > 0);
      if (e.kind == Extent::kMade) {
        Require(e.offset + e.length <= part.made.size());
        bytes.append(part.made, size_t(e.offset), size_t(e.length));
      } else {
        Require(e.offset + e.length <= size);
        bytes.append(reinterpret_cast<const char *>(data) + e.offset, size_t(e.length));
      }
    }
    Require(bytes.size() == part.Size());
    CheckContainer(bytes, page, data);
  }
  return 0;
}
