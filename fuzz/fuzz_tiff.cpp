// The TIFF reader and the page container on arbitrary files. Whatever the
// input, the reader refuses it in one line or gives pages the writer can
// place, the same read from memory and from a file; each page read again
// gives the same header, and its container is a TIFF that libtiff opens
// with the page's own tags, stated resolution and no orientation, around
// exactly the strips (or tiles) the reader found, byte for byte. The writer's own read
// of a source (ReadTiffSource) gives those pages and containers, and keeps
// the file unchanged only where it is its one page and libtiff reads it so.
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pictures/picture_part.h"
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

// A tag's value as stored, or with `defaulted` as libtiff takes an absent one.
uint64_t Field(TIFF *t, ttag_t tag, bool sixteen, bool defaulted = false) {
  uint16_t s = 0;
  uint32_t l = 0;
  auto get = defaulted ? TIFFGetFieldDefaulted : TIFFGetField;
  if (sixteen) return get(t, tag, &s) ? s : UINT64_MAX;
  return get(t, tag, &l) ? l : UINT64_MAX;
}

// libtiff on the bytes, reading them as they are: a strip is not split into
// strips of its own ("c"), so that the raw strips are the file's.
TIFF *Open(Memory *m) {
  return TIFFClientOpen("container", "rmc", m, ReadMemory, WriteNothing, SeekMemory, CloseNothing,
                        SizeOf, MapNothing, UnmapNothing);
}

// The page's facts and its strips, as libtiff reads the image it opened:
// exactly, or where `exact` is not asked at least the bytes an uncompressed
// strip's rows need (a file kept unchanged may state more).
void CheckImage(TIFF *t, const TiffPage &page, const std::string &bytes, const uint8_t *source,
                bool exact) {
  Require(Field(t, TIFFTAG_IMAGEWIDTH, false) == uint64_t(page.header.width));
  Require(Field(t, TIFFTAG_IMAGELENGTH, false) == uint64_t(page.header.height));
  Require(Field(t, TIFFTAG_SAMPLESPERPIXEL, true, true) == page.samples);
  Require(Field(t, TIFFTAG_BITSPERSAMPLE, true, true) == page.bits);
  Require(Field(t, TIFFTAG_COMPRESSION, true, true) == page.compression);
  Require(Field(t, TIFFTAG_PHOTOMETRIC, true) == page.photometric);
  // A tiled page's tiles stand where its strips would, in libtiff's order.
  Require(bool(TIFFIsTiled(t)) == page.tiled);
  if (page.tiled)
    Require(Field(t, TIFFTAG_TILEWIDTH, false) == page.tileWidth &&
            Field(t, TIFFTAG_TILELENGTH, false) == page.tileLength &&
            TIFFNumberOfTiles(t) == page.strips.size());
  else
    Require(TIFFNumberOfStrips(t) == page.strips.size());
  std::vector<unsigned char> raw;
  uint64_t *offsets = nullptr, *counts = nullptr;
  Require(TIFFGetField(t, page.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) &&
          TIFFGetField(t, page.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts));
  for (size_t i = 0; i < page.strips.size(); i++) {
    const TiffStrip &s = page.strips[i];
    if (page.compression == COMPRESSION_OJPEG) {  // libtiff reads no raw old-style JPEG
      Require(counts[i] == s.length && offsets[i] + counts[i] <= bytes.size() &&
              std::memcmp(bytes.data() + offsets[i], source + s.offset, size_t(s.length)) == 0);
      continue;
    }
    raw.resize(size_t(s.length) + 1);
    tmsize_t n = page.tiled ? TIFFReadRawTile(t, uint32_t(i), raw.data(), tmsize_t(raw.size()))
                            : TIFFReadRawStrip(t, uint32_t(i), raw.data(), tmsize_t(raw.size()));
    bool longer = !exact && page.compression == COMPRESSION_NONE && n > tmsize_t(s.length);
    Require((n == tmsize_t(s.length) || longer) &&
            std::memcmp(raw.data(), source + s.offset, size_t(s.length)) == 0);
  }
}

// What libtiff reads of the container against what the reader found.
void CheckContainer(const std::string &part, const TiffPage &page, const uint8_t *source) {
  Memory m{&part, 0};
  TIFF *t = Open(&m);
  Require(t != nullptr);
  CheckImage(t, page, part, source, true);
  // What the container states, libtiff's defaults aside.
  Require(Field(t, TIFFTAG_SAMPLESPERPIXEL, true) == page.samples &&
          Field(t, TIFFTAG_BITSPERSAMPLE, true) == page.bits &&
          Field(t, TIFFTAG_COMPRESSION, true) == page.compression);
  Require(Field(t, TIFFTAG_RESOLUTIONUNIT, true) == RESUNIT_INCH);
  uint16_t orientation;
  Require(!TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation));
  float x = 0, y = 0;
  Require(TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y));
  Require(x == float(page.header.xdpi) && y == float(page.header.ydpi));
  Require(!TIFFReadDirectory(t));  // one image a container
  TIFFClose(t);
}

// A file kept as its page's part: libtiff reads its first image as the page.
void CheckUnchanged(const uint8_t *data, size_t size, const TiffPage &page) {
  std::string file(reinterpret_cast<const char *>(data), size);
  Memory m{&file, 0};
  TIFF *t = Open(&m);
  Require(t != nullptr);
  CheckImage(t, page, file, data, false);
  TIFFClose(t);
}

bool SameHeader(const ImageHeader &a, const ImageHeader &b) {
  return a.format == b.format && a.width == b.width && a.height == b.height && a.colour == b.colour &&
         a.bitDepth == b.bitDepth && a.alpha == b.alpha && a.xdpi == b.xdpi && a.ydpi == b.ydpi &&
         a.orientation == b.orientation;
}

bool SamePlace(const TiffPlace &a, const TiffPlace &b) {
  return a.ifd == b.ifd && a.bigEndian == b.bigEndian && a.bigTiff == b.bigTiff &&
         a.unchanged == b.unchanged && a.decode == b.decode;
}

bool SamePage(const TiffPage &a, const TiffPage &b) {
  if (a.strips.size() != b.strips.size() || a.copied.size() != b.copied.size()) return false;
  for (size_t i = 0; i < a.strips.size(); i++)
    if (a.strips[i].offset != b.strips[i].offset || a.strips[i].length != b.strips[i].length) return false;
  for (size_t i = 0; i < a.copied.size(); i++)
    if (a.copied[i].tag != b.copied[i].tag || a.copied[i].bytes != b.copied[i].bytes ||
        a.copied[i].offset != b.copied[i].offset)
      return false;
  return SamePlace(a.place, b.place) && SameHeader(a.header, b.header) && a.samples == b.samples &&
         a.bits == b.bits && a.compression == b.compression && a.photometric == b.photometric &&
         a.colourMap == b.colourMap && a.tiled == b.tiled && a.tileWidth == b.tileWidth &&
         a.tileLength == b.tileLength;
}

bool SamePart(const PicturePart &a, const PicturePart &b) {
  if (a.made != b.made || a.extents.size() != b.extents.size()) return false;
  for (size_t i = 0; i < a.extents.size(); i++)
    if (a.extents[i].kind != b.extents[i].kind || a.extents[i].offset != b.extents[i].offset ||
        a.extents[i].length != b.extents[i].length)
      return false;
  return true;
}

// The part's bytes as the archive copies them.
std::string PartBytes(const PicturePart &part, const uint8_t *data, size_t size) {
  std::string bytes;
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
  return bytes;
}

// The file as the writer opens a source: read in blocks at offsets.
struct FileInput {
  explicit FileInput(const uint8_t *data, size_t size) : file(OpenBytes(data, size)) {
    Require(file != nullptr);
    in.file = file;
    in.size = size;
  }
  ~FileInput() { std::fclose(file); }
  FILE *file;
  TiffInput in;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(Silent);
  TiffInput in;
  in.data = data;
  in.size = size;
  FileInput file(data, size);
  std::vector<TiffPageFacts> pages, filePages;
  std::string reason, why;
  bool ok = ReadTiffPages(in, &pages, &reason);
  Require(ReadTiffPages(file.in, &filePages, &why) == ok && why == reason);
  Require(filePages.size() == pages.size());
  for (size_t i = 0; i < pages.size(); i++)
    Require(SameHeader(filePages[i].header, pages[i].header) && SamePlace(filePages[i].place, pages[i].place));
  std::vector<TiffSourcePage> source;
  std::string sourceReason;
  bool sourceOk = ReadTiffSource(file.in, &source, &sourceReason);
  if (!ok) {
    Require(!reason.empty() && reason.find('\n') == std::string::npos);
    Require(!sourceOk && sourceReason == reason && source.size() == pages.size());
    return 0;
  }
  Require(!pages.empty());
  // A page past what a classic TIFF holds (4 GiB) is the only refusal left.
  Require(sourceOk ? source.size() == pages.size() : sourceReason.rfind("TIFF page ", 0) == 0);
  for (size_t i = 0; i < pages.size() && i < kMostPagesChecked; i++) {
    const ImageHeader &h = pages[i].header;
    Require(h.format == ImageFormat::kTiff && h.width > 0 && h.height > 0 && h.xdpi > 0 &&
            h.ydpi > 0 && h.orientation >= 1 && h.orientation <= 8);
    TiffPage page, filePage;
    Require(ReadTiffPage(in, pages[i].place, &page, &reason));
    Require(ReadTiffPage(file.in, pages[i].place, &filePage, &reason) && SamePage(page, filePage));
    Require(page.header.width == h.width && page.header.xdpi == h.xdpi &&
            page.header.orientation == h.orientation && page.header.colour == h.colour);
    if (pages[i].place.decode) {  // its samples made a PNG part, of a header of its own
      Require(!sourceOk || source[i].part != nullptr);
      continue;
    }
    if (sourceOk) Require(SameHeader(source[i].header, h));
    if (pages[i].place.unchanged) {
      Require(pages.size() == 1);
      Require(!sourceOk || source[i].part == nullptr);
      CheckUnchanged(data, size, page);
      continue;
    }
    PicturePart part;
    if (!BuildTiffContainer(page, &part, &reason)) continue;  // past 4 GiB: not from a small input
    Require(!sourceOk || (source[i].part != nullptr && SamePart(*source[i].part, part)));
    CheckContainer(PartBytes(part, data, size), page, data);
  }
  return 0;
}
