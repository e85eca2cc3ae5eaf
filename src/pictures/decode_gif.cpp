// GIF through giflib: the first image, its colour table as the palette and
// its transparent index as the palette's alpha.
//
// The page is the logical screen, made larger where the first image reaches
// past it, with the image at its place; the screen around an image smaller
// than it is transparent (the image's transparent index, else one more
// palette entry, transparent black; a full table of 256 entries with no
// transparent index leaves the screen's background entry there). The
// other images of an animation are not decoded, only counted. The facts
// come from a walk over the file's blocks, without LZW; giflib decodes the
// first image alone, a row at a time, into the picture's own rows.
#include <gif_lib.h>

#include <cstring>

#include "pictures/decode_support.h"

namespace {

struct GifScan {
  uint32_t screenWidth = 0, screenHeight = 0, background = 0;
  uint32_t left = 0, top = 0, width = 0, height = 0;  // the first image
  int tableBits = 0;   // of the colour table the first image uses; 0: none
  int transparent = -1;
  uint32_t frames = 0;
};

uint32_t U16(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Skips data sub-blocks up to their terminator.
bool SkipSubBlocks(FILE *file) {
  for (;;) {
    int n = std::getc(file);
    if (n == EOF) return false;
    if (n == 0) return true;
    if (std::fseek(file, n, SEEK_CUR) != 0) return false;
  }
}

// The screen, the first image's place, table and transparency, and how
// many images follow. A file cut short after its first image ends the count
// there.
bool ScanGif(FILE *file, uint64_t size, GifScan *s, std::string *reason) {
  unsigned char b[13];
  if (!ReadExactly(file, b, 13) ||
      (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0)) {
    *reason = "not a GIF file";
    return false;
  }
  s->screenWidth = U16(b + 6);
  s->screenHeight = U16(b + 8);
  s->background = b[11];
  int globalBits = b[10] & 0x80 ? (b[10] & 7) + 1 : 0;
  if (globalBits && std::fseek(file, 3L << globalBits, SEEK_CUR) != 0) globalBits = 0;
  int pendingTransparent = -1;
  for (;;) {
    int kind = std::getc(file);
    if (kind == 0x21) {  // an extension: a graphic control one gives the next image's transparency
      int label = std::getc(file);
      if (label == 0xF9) {
        unsigned char g[5];
        if (!ReadExactly(file, g, 5) || g[0] != 4) break;
        pendingTransparent = g[1] & 1 ? g[4] : -1;
      }
      if (label == EOF || !SkipSubBlocks(file)) break;
    } else if (kind == 0x2C) {
      unsigned char d[10];
      if (!ReadExactly(file, d, 9)) break;
      int localBits = d[8] & 0x80 ? (d[8] & 7) + 1 : 0;
      if (localBits && std::fseek(file, 3L << localBits, SEEK_CUR) != 0) break;
      if (s->frames == 0) {
        s->left = U16(d), s->top = U16(d + 2), s->width = U16(d + 4), s->height = U16(d + 6);
        s->tableBits = localBits ? localBits : globalBits;
        // An index past the table marks no pixel of a PNG's palette.
        s->transparent = pendingTransparent < (1 << s->tableBits) ? pendingTransparent : -1;
      }
      pendingTransparent = -1;
      if (std::getc(file) == EOF || !SkipSubBlocks(file)) {
        if (s->frames == 0) break;
        s->frames++;  // an image cut short still counts
        return true;
      }
      s->frames++;
    } else {
      break;  // the trailer (0x3B), or what no GIF holds
    }
  }
  if (s->frames == 0) {
    *reason = "a GIF file cut short";
    return false;
  }
  (void)size;
  return true;
}

// The page's size, whether the first image covers it, and the palette's
// entries and depth (see the top of the file).
struct GifForm {
  uint32_t width, height;
  bool covers;
  uint32_t entries;  // the colour table's, plus the transparent one added
  int fill;          // the index of the screen around the image
};

GifForm FormOf(const GifScan &s) {
  GifForm f;
  f.width = s.screenWidth > s.left + s.width ? s.screenWidth : s.left + s.width;
  f.height = s.screenHeight > s.top + s.height ? s.screenHeight : s.top + s.height;
  f.covers = s.left == 0 && s.top == 0 && s.width == f.width && s.height == f.height;
  f.entries = 1u << s.tableBits;
  f.fill = 0;
  if (!f.covers) {
    if (s.transparent >= 0) f.fill = s.transparent;
    else if (f.entries < 256) f.fill = int(f.entries++);
    else f.fill = int(s.background);
  }
  return f;
}

int DepthFor(uint32_t entries) {
  return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

bool Scan(FILE *file, uint64_t size, GifScan *scan, DecodedFacts *facts, std::string *reason) {
  if (!ScanGif(file, size, scan, reason)) return false;
  if (scan->tableBits == 0) {
    *reason = "a GIF picture without a colour table";
    return false;
  }
  GifForm form = FormOf(*scan);
  *facts = DecodedFacts();
  facts->kind = SourceKind::kGif;
  facts->width = form.width;
  facts->height = form.height;
  facts->layout = SampleLayout::kPalette;
  facts->bitDepth = DepthFor(form.entries);
  facts->frames = scan->frames;
  return true;
}

bool ReadFactsGif(FILE *file, uint64_t size, DecodedFacts *facts, std::string *reason) {
  GifScan scan;
  return Scan(file, size, &scan, facts, reason);
}

int ReadFromFile(GifFileType *gif, GifByteType *out, int n) {
  return int(std::fread(out, 1, size_t(n), static_cast<FILE *>(gif->UserData)));
}

// giflib's decode of the first image into the picture's rows. Owns `gif`
// until it closes it.
bool DecodeFirstImage(GifFileType *gif, const GifScan &scan, const GifForm &form,
                      DecodedPicture *p, std::string *reason) {
  GifRecordType record;
  for (;;) {
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType *block;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
      while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) goto failed;
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) break;
    {
      const ColorMapObject *table = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
      if (!table || table->ColorCount != (1 << scan.tableBits)) break;
      for (int i = 0; i < table->ColorCount; i++) {
        const GifColorType &c = table->Colors[i];
        p->palette.insert(p->palette.end(), {c.Red, c.Green, c.Blue});
      }
      p->palette.resize(size_t(form.entries) * 3, 0);
      int clear = scan.transparent >= 0 ? scan.transparent
                  : form.entries > (1u << scan.tableBits) ? form.fill : -1;
      if (clear >= 0) {
        p->paletteAlpha.assign(size_t(clear) + 1, 255);
        p->paletteAlpha[size_t(clear)] = 0;
      }
      const int bits = p->facts.bitDepth;
      const uint32_t capacity = 1u << bits;
      if (!form.covers)
        for (uint32_t y = 0; y < form.height; y++)
          for (uint32_t x = 0; x < form.width; x++)
            PutSample(p->samples.data() + size_t(y) * p->stride, x, uint32_t(form.fill), bits);
      std::vector<GifPixelType> line(scan.width);
      static const uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      const bool interlaced = gif->Image.Interlace;
      uint32_t largest = 0;
      for (int pass = 0; pass < (interlaced ? 4 : 1); pass++) {
        for (uint32_t r = interlaced ? kStart[pass] : 0; r < scan.height;
             r += interlaced ? kStep[pass] : 1) {
          if (DGifGetLine(gif, line.data(), int(scan.width)) == GIF_ERROR) goto failed;
          unsigned char *row = p->samples.data() + size_t(scan.top + r) * p->stride;
          for (uint32_t x = 0; x < scan.width; x++) {
            uint32_t index = line[x] < capacity ? line[x] : 0;  // no PNG holds it: entry 0
            largest = index > largest ? index : largest;
            PutSample(row, scan.left + x, index, bits);
          }
        }
      }
      // Indices past the colour table show black.
      if (p->palette.size() < (size_t(largest) + 1) * 3) p->palette.resize((size_t(largest) + 1) * 3, 0);
      DGifCloseFile(gif, nullptr);
      return true;
    }
  }
failed:
  *reason = gif->Error == D_GIF_ERR_EOF_TOO_SOON || gif->Error == D_GIF_ERR_READ_FAILED
                ? "a GIF file cut short"
                : std::string("a GIF file giflib cannot read: ") + GifErrorString(gif->Error);
  DGifCloseFile(gif, nullptr);
  return false;
}

bool DecodeSamples(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *p,
                   std::string *reason) {
  GifScan scan;
  if (!Scan(file, size, &scan, &p->facts, reason)) return false;
  // giflib's own buffers: a row of the image, and its LZW tables.
  if (!WithinLimits(p->facts, uint64_t(scan.width) + 65536, limits, reason)) return false;
  if (!AllocateSamples(p, limits, reason)) return false;
  std::rewind(file);
  int error = 0;
  GifFileType *gif = DGifOpen(file, ReadFromFile, &error);
  if (!gif) {
    *reason = std::string("a GIF file giflib cannot read: ") + GifErrorString(error);
    return false;
  }
  return DecodeFirstImage(gif, scan, FormOf(scan), p, reason);
}

bool DecodeGif(FILE *file, uint64_t size, const DecodeLimits &limits, DecodedPicture *picture,
               std::string *reason) {
  if (DecodeSamples(file, size, limits, picture, reason)) return true;
  *picture = DecodedPicture();
  return false;
}

bool RecogniseGif(const unsigned char *head, size_t n) {
  return n >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

}  // namespace

extern const PictureDecoder kGifDecoder = {SourceKind::kGif, RecogniseGif, ReadFactsGif, DecodeGif,
                                           nullptr};
