// TIFF fixtures through libtiff's own writer and reader.
#include "tiff_fixture.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "files.h"

namespace {

// A sample of the test pattern: stripes that differ per row, column and
// sample, so that a misplaced strip or byte shows.
uint32_t PatternValue(uint32_t x, uint32_t y, uint32_t s, uint16_t bits) {
  // For x = 5, y = 3, s = 0 this is 35 + 39 + 0 + 1 = 75, kept whole at 8 bits and cut to 11 at 4
  // bits.
  uint32_t v = x * 7 + y * 13 + s * 31 + (x / 5) * (y / 3);
  if (bits == 1) return ((x / 3 + y / 2) & 1);
  // 32 bits get their own mask because shifting a 32-bit 1 by 32 is undefined.
  return v & ((bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1));
}

// Writes sample number `index` of a row. The row must start zeroed, since the packed branch only
// sets bits and clears none.
void PutSample(std::vector<unsigned char> *row, uint32_t index, uint16_t bits, uint32_t v) {
  if (bits == 8) {
    (*row)[index] = (unsigned char)v;
  } else if (bits == 16) {
    // Times 257 repeats a byte in both halves, 0x4B becoming 0x4B4B, so 16-bit samples are given
    // on a scale of 0 to 255; larger values wrap.
    uint16_t h = uint16_t(v * 257);  // native order, as libtiff takes it
    std::memcpy(&(*row)[index * 2], &h, 2);
  } else if (bits == 32) {
    std::memcpy(&(*row)[size_t(index) * 4], &v, 4);
  } else {
    // Packed from the most significant bit, whatever the width (1, 4, 12, 24 ...).
    size_t bit = size_t(index) * bits;
    // At 4 bits, index 3 starts at bit 12: the value's top bit goes to mask 0x08 of byte 1, and
    // the rest fill its low half.
    for (int b = bits - 1; b >= 0; b--, bit++)
      if (v >> b & 1) (*row)[bit / 8] |= (unsigned char)(0x80 >> (bit % 8));
  }
}

// Builds row y as libtiff takes it: all samples interleaved when plane is negative, otherwise the
// one sample of that plane. The bit count is rounded up to whole bytes.
std::vector<unsigned char> Row(const TiffSpec &s, uint32_t y, int plane) {
  uint32_t samples = plane < 0 ? s.samples : 1;
  std::vector<unsigned char> row((size_t(s.width) * samples * s.bits + 7) / 8);
  for (uint32_t x = 0; x < s.width; x++)
    for (uint32_t k = 0; k < samples; k++) {
      uint32_t sample = plane < 0 ? k : uint32_t(plane);
      uint32_t v = PatternValue(x, y, sample, s.bits);
      // Alpha rises from left to right: in a picture 24 wide, column 0 has 0 and column 12 has
      // 127. Given pixels, taken next, override it.
      if (s.extraSamples && sample == s.samples - 1u) v = (x * 255 / s.width) & 0xFF;  // alpha
      // The given pixels are indexed as chunky even when one plane is being written, so a spec
      // need not reorder them for separate planes.
      if (!s.pixels.empty()) v = s.pixels[(size_t(y) * s.width + x) * s.samples + sample];
      PutSample(&row, x * samples + k, s.bits, v);
    }
  return row;
}

// The order matters: libtiff knows the predictor, Group 3 and JPEG tags only once the compression
// is set, and takes the colour map's length from the bits per sample.
void SetTags(TIFF *t, const TiffSpec &s) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar ? s.planar : PLANARCONFIG_CONTIG);
  if (s.fillOrder) TIFFSetField(t, TIFFTAG_FILLORDER, s.fillOrder);
  if (s.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, s.predictor);
  if (s.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, s.orientation);
  if (s.sampleFormat) TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
  if (s.g3options) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, uint32_t(s.g3options));
  if (s.xres >= 0) TIFFSetField(t, TIFFTAG_XRESOLUTION, s.xres);
  if (s.yres >= 0) TIFFSetField(t, TIFFTAG_YRESOLUTION, s.yres);
  if (s.unit >= 0) TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(s.unit));
  if (s.reduced || s.oldReduced) TIFFSetField(t, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_REDUCEDIMAGE));
  if (s.extraSamples) {
    uint16_t kind = s.extraSamples;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (s.photometric == PHOTOMETRIC_PALETTE) {
    static uint16_t map[3][256];
    // Spreads the indices over 0 to 255: 17 a step at 4 bits, so index 15 gives 255, and 1 a step
    // at 8 bits.
    int scale = 255 / ((1 << s.bits) - 1);
    for (int i = 0; i < 256; i++) {
      bool gray = !s.pixels.empty();
      // Without given pixels the three channels differ, so that swapped ones show: at 8 bits,
      // index 100 has red 100, green 155 and blue 44, each times 257.
      map[0][i] = uint16_t(std::min(255, i * (gray ? scale : 1)) * 257);
      map[1][i] = uint16_t((gray ? std::min(255, i * scale) : 255 - i) * 257);
      map[2][i] = uint16_t((gray ? std::min(255, i * scale) : i * 3 % 256) * 257);
    }
    // A map of any other size is passed over and the computed one stays. At 4 bits it needs 48
    // entries, with red from 0, green from 16 and blue from 32.
    if (s.colourMap.size() == size_t(3) << s.bits) {
      for (int c = 0; c < 3; c++)
        std::copy_n(&s.colourMap[size_t(c) << s.bits], 1 << s.bits, map[c]);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, map[0], map[1], map[2]);
  }
  if (s.compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    // Lets the rows be handed over as plain RGB, with the conversion to YCbCr done by the JPEG
    // codec.
    if (s.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  if (s.tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, s.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, s.tile);
  } else {
    // Comes last because libtiff's default strip size depends on the dimensions, sample layout and
    // compression set above.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip ? s.rowsPerStrip : TIFFDefaultStripSize(t, 0));
  }
}

// Cuts chunky rows into tiles. Each tile is written at full size, so one reaching past the right
// or bottom edge keeps zeros there: with width 24 and tile 16, the second tile holds 8 columns of
// picture and 8 of zeros.
bool WriteTiles(TIFF *t, const TiffSpec &s) {
  std::vector<unsigned char> tile(size_t(TIFFTileSize(t)));
  for (uint32_t ty = 0; ty < s.height; ty += s.tile)
    for (uint32_t tx = 0; tx < s.width; tx += s.tile) {
      std::fill(tile.begin(), tile.end(), 0);
      size_t rowBytes = size_t(TIFFTileRowSize(t));
      for (uint32_t y = 0; y < s.tile && ty + y < s.height; y++) {
        std::vector<unsigned char> row = Row(s, ty + y, -1);
        // Falls on a whole byte at any bit depth, as tile sides are multiples of 16: column 16 of
        // a 1-bit picture is byte 2.
        size_t from = size_t(tx) * s.samples * s.bits / 8;
        size_t n = std::min(rowBytes, row.size() - from);
        std::memcpy(&tile[y * rowBytes], &row[from], n);
      }
      if (TIFFWriteEncodedTile(t, TIFFComputeTile(t, tx, ty, 0, 0), tile.data(), tile.size()) < 0)
        return false;
    }
  return true;
}

bool WritePage(TIFF *t, const TiffSpec &s) {
  SetTags(t, s);
  if (s.tile) return WriteTiles(t, s) && TIFFWriteDirectory(t);
  int planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 0;
  // A chunky page makes one pass with plane -1; separate planes are written whole, one after
  // another, from plane 0.
  for (int plane = planes ? 0 : -1; plane < planes || plane == -1; plane++) {
    for (uint32_t y = 0; y < s.height; y++) {
      // Made afresh for each call, because libtiff swaps the samples in the caller's buffer when
      // the file has the other byte order.
      std::vector<unsigned char> row = Row(s, y, plane);
      if (TIFFWriteScanline(t, row.data(), y, uint16_t(plane < 0 ? 0 : plane)) < 0) return false;
    }
    if (plane == -1) break;
  }
  // Ends this page's IFD, so that the next WritePage on the same handle starts a new one.
  return TIFFWriteDirectory(t) != 0;
}

// The last message from libtiff, kept at file scope because its handler gets no pointer of the
// caller's; the failed checks print it.
std::string libtiffError;

void KeepError(const char *module, const char *format, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, ap);
  libtiffError = std::string(module ? module : "") + ": " + text;
}

// The handlers hold for the whole process, so both MakeTiff and ReadBackTiff set them before
// opening a file.
void Quiet() {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(KeepError);
}

// libtiff writes no old SubfileType: the NewSubfileType entry of each page
// that asks for it becomes SubfileType 2 (reduced), in place.
void MarkOldReduced(std::string *bytes, const std::vector<TiffSpec> &pages, bool bigEndian) {
  // Reads n bytes in the file's own order: 00 FE in a big-endian file gives 254.
  auto get = [&](size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; i++)
      v |= uint32_t((unsigned char)(*bytes)[at + i]) << (8 * (bigEndian ? n - 1 - i : i));
    return v;
  };
  auto put = [&](size_t at, uint32_t v, size_t n) {
    for (size_t i = 0; i < n; i++) (*bytes)[at + i] = char(v >> (8 * (bigEndian ? n - 1 - i : i)));
  };
  // A classic header holds the first IFD's offset at byte 4. The IFDs are chained in the order the
  // pages were written, so the k-th belongs to pages[k].
  uint32_t ifd = get(4, 4);
  for (size_t k = 0; k < pages.size() && ifd != 0; k++) {
    uint32_t n = get(ifd, 2);
    for (uint32_t e = 0; pages[k].oldReduced && e < n; e++) {
      // An IFD is a 2-byte count, 12-byte entries and the 4-byte offset of the next IFD; each
      // entry is tag, type, count and value, at 0, 2, 4 and 8.
      size_t at = ifd + 2 + 12 * size_t(e);
      if (get(at, 2) != TIFFTAG_SUBFILETYPE) continue;
      // Tag 254 becomes 255, still below ImageWidth's 256, so the entries stay in the ascending
      // order TIFF asks for.
      put(at, TIFFTAG_OSUBFILETYPE, 2);
      put(at + 2, TIFF_SHORT, 2);
      // A SHORT sits in the first two bytes of the value field in either byte order, so the old
      // LONG is cleared before the 2 is put there.
      put(at + 8, 0, 4);
      put(at + 8, OFILETYPE_REDUCEDIMAGE, 2);
    }
    ifd = get(ifd + 2 + 12 * size_t(n), 4);
  }
}

}  // namespace

std::string MakeTiff(const std::vector<TiffSpec> &pages, bool bigEndian, bool bigTiff) {
  Quiet();
  ScratchDir dir;
  std::string path = dir / "made.tif";
  // In libtiff's modes b and l choose the byte order, not binary or text, and 8 asks for BigTIFF.
  std::string mode = std::string("w") + (bigEndian ? "b" : "l") + (bigTiff ? "8" : "");
  TIFF *t = TIFFOpen(path.c_str(), mode.c_str());
  EXPECT_NE(t, nullptr) << libtiffError;
  if (t == nullptr) return std::string();
  for (const TiffSpec &s : pages) EXPECT_TRUE(WritePage(t, s)) << libtiffError;
  // Closing flushes the file, so it has to come before the bytes are read back.
  TIFFClose(t);
  std::string bytes = ReadFileBytes(path);
  // BigTIFF has wider offsets and 20-byte entries, which the patching does not follow.
  if (!bigTiff) MarkOldReduced(&bytes, pages, bigEndian);
  return bytes;
}

bool ReadBackTiff(const std::string &bytes, std::vector<TiffReadBack> *images) {
  Quiet();
  ScratchDir dir;
  std::string path = dir / "read.tif";
  WriteFileBytes(path, bytes);
  libtiffError.clear();
  TIFF *t = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(t, nullptr) << libtiffError;
  if (t == nullptr) return false;
  images->clear();
  // TIFFOpen has already read the first IFD, so the loop body runs before TIFFReadDirectory moves
  // to the next.
  do {
    TiffReadBack r;
    // A plain TIFFGetField leaves the field at its initial 0 when the tag is absent, while the
    // Defaulted calls fill in the default that libtiff has for it.
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &r.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &r.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &r.rowsPerStrip);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &r.samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &r.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &r.compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &r.photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &r.fillOrder);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &r.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &r.predictor);
    TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &r.unit);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &r.xres);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &r.yres);
    uint16_t orientation;
    // Asked without defaults, so the result tells whether the file itself carries the tag.
    r.hasOrientation = TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation) != 0;
    uint16_t *red, *green, *blue;
    if (TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) {
      for (uint32_t i = 0; i < (1u << r.bits); i++)
        r.colourMapHash = r.colourMapHash * 31 + red[i] * 7u + green[i] * 3u + blue[i];
      for (const uint16_t *c : {red, green, blue}) r.colourMap.insert(r.colourMap.end(), c, c + (1u << r.bits));
    }
    uint32_t length;
    void *data;
    if (TIFFGetField(t, TIFFTAG_JPEGTABLES, &length, &data)) r.jpegTablesLength = length;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &length, &data)) r.iccLength = length;
    uint16_t *kinds;
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &r.extraCount, &kinds) && r.extraCount)
      r.extraKind = kinds[0];
    if (TIFFIsTiled(t)) {
      TIFFGetField(t, TIFFTAG_TILEWIDTH, &r.tileWidth);
      TIFFGetField(t, TIFFTAG_TILELENGTH, &r.tileLength);
      uint64_t *counts = nullptr;
      TIFFGetField(t, TIFFTAG_TILEBYTECOUNTS, &counts);
      for (uint32_t i = 0; i < TIFFNumberOfTiles(t); i++) {
        std::string raw(counts ? size_t(counts[i]) : 0, '\0');
        tmsize_t n = TIFFReadRawTile(t, i, &raw[0], tmsize_t(raw.size()));
        EXPECT_GE(n, 0) << libtiffError;
        // A failed read still adds an empty string, so rawStrips[i] stays tile i.
        raw.resize(n < 0 ? 0 : size_t(n));
        r.rawStrips.push_back(raw);
      }
    } else {
      for (uint32_t i = 0; i < TIFFNumberOfStrips(t); i++) {
        uint64_t *counts = nullptr, *offsets = nullptr;
        TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
        TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
        std::string raw(counts ? size_t(counts[i]) : 0, '\0');
        if (r.compression == COMPRESSION_OJPEG) {
          // libtiff gives no raw access to old-style JPEG: the strip where its IFD says.
          EXPECT_LE(offsets[i] + counts[i], bytes.size());
          // Offset and count are positions in the whole file, and `bytes` is just that file.
          raw = bytes.substr(size_t(offsets[i]), size_t(counts[i]));
          r.rawStrips.push_back(raw);
          continue;
        }
        tmsize_t n = TIFFReadRawStrip(t, i, &raw[0], tmsize_t(raw.size()));
        EXPECT_GE(n, 0) << libtiffError;
        raw.resize(n < 0 ? 0 : size_t(n));
        r.rawStrips.push_back(raw);
      }
    }
    images->push_back(r);
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return true;
}

// Lays the file out as header, JPEG at byte 8, IFD, then the two resolutions. A JPEG of 101 bytes
// gets one byte of padding, putting the IFD at 110; its 12 entries end at 256, and after the
// 4-byte next offset the resolutions start at 260.
std::string WrapAsOldJpeg(const std::string &jpeg, uint32_t width, uint32_t height,
                          bool interchange, uint16_t photometric) {
  auto put = [](std::string *s, uint32_t v, size_t n) {
    for (size_t i = 0; i < n; i++) s->push_back(char(v >> (8 * i) & 0xFF));
  };
  struct Field {
    uint16_t tag, type;
    uint32_t value;
  };
  std::vector<Field> fields = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 6},
                               {262, 3, photometric}, {273, 4, 8},      {277, 3, 3}, {278, 4, height},
                               {279, 4, uint32_t(jpeg.size())},   {282, 5, 0}, {283, 5, 0},
                               {296, 3, 2}};
  // Appended at the end because 513 and 514 are above the other tags, and entries must ascend.
  if (interchange) {
    fields.push_back({513, 4, 8});
    fields.push_back({514, 4, uint32_t(jpeg.size())});
  }
  uint32_t ifd = uint32_t(8 + jpeg.size() + jpeg.size() % 2);
  uint32_t values = ifd + 2 + 12 * uint32_t(fields.size()) + 4;
  // The length is given because the literal holds a zero byte that would otherwise end the string
  // at three.
  std::string out("II*\0", 4);
  put(&out, ifd, 4);
  out += jpeg;
  if (jpeg.size() % 2) out.push_back('\0');
  put(&out, uint32_t(fields.size()), 2);
  for (const Field &f : fields) {
    put(&out, f.tag, 2);
    put(&out, f.type, 2);
    put(&out, 1, 4);
    // A rational does not fit in the entry, so its offset stands there instead: X's at `values`,
    // Y's 8 bytes on. A SHORT takes two bytes and is padded to four below.
    put(&out, f.type == 5 ? values + (f.tag == 283 ? 8 : 0) : f.value, f.type == 3 ? 2 : 4);
    if (f.type == 3) put(&out, 0, 2);
  }
  put(&out, 0, 4);
  for (int axis = 0; axis < 2; axis++) {  // 96 / 1 each way
    put(&out, 96, 4);
    put(&out, 1, 4);
  }
  return out;
}

std::string PartBytes(const PicturePart &part, const std::string &source) {
  std::string out;
  for (const Extent &e : part.extents) {
    const std::string &from = e.kind == Extent::kMade ? part.made : source;
    EXPECT_LE(e.offset + e.length, from.size());
    // An extent reaching past its bytes fails the check and is left out, and the ones after it are
    // still appended.
    if (e.offset + e.length <= from.size()) out.append(from, size_t(e.offset), size_t(e.length));
  }
  return out;
}
