// The route of a TIFF page no reader draws as it is: a whole file, given to
// ReadTiffPages; each of its first 4 pages (marked for decoding or not) to
// libtiff's facts and decode (tiff_decode.h) with limits of 4 megapixels and
// 32 MB, then to the PNG (or CMYK TIFF) writer. A refusal is one line; a
// decode repeats its facts, has `height` rows of a PNG row's stride,
// palette entries for every index its depth allows, and writes a PNG whose
// header the page reader reads back with the same size, colour and depth.
// The file lives in a memfd: the decoder reads at offsets by descriptor.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pictures/decode_support.h"
#include "pictures/decoded_part.h"
#include "pictures/png_encode.h"
#include "pictures/tiff_decode.h"
#include "pictures/tiff_encode.h"
#include "pictures/tiff_header.h"

namespace {

void CheckReason(const std::string &reason) {
  Require(!reason.empty() && reason.size() < 400 && reason.find('\n') == std::string::npos);
}

void CheckPage(FILE *file, uint64_t size, const TiffPageFacts &page) {
  DecodedFacts facts;
  std::string reason;
  if (!ReadTiffDecodedFacts(file, page.place.ifd, page.header, &facts, &reason)) return CheckReason(reason);
  ImageHeader stored;
  if (!StoredHeader(facts, &stored, &reason)) return CheckReason(reason);
  DecodeLimits limits;
  limits.maxPixels = uint64_t(1) << 22;
  limits.maxBytes = uint64_t(1) << 25;
  DecodedPicture p;
  if (!DecodeTiffPage(file, size, page.place.ifd, limits, &p, &reason)) return CheckReason(reason);
  const DecodedFacts &d = p.facts;
  Require(d.width == facts.width && d.height == facts.height && d.layout == facts.layout &&
          d.bitDepth == facts.bitDepth && d.converted == facts.converted);
  Require(p.stride == RowBytes(d.width, d.layout, d.bitDepth) && p.samples.size() == p.stride * d.height);
  if (d.layout == SampleLayout::kPalette) Require(p.palette.size() == size_t(3) << d.bitDepth);
  p.facts.xdpi = facts.xdpi;
  p.facts.ydpi = facts.ydpi;
  std::string out;
  if (d.layout == SampleLayout::kCmyk) {
    Require(EncodeCmykTiff(p, &out, &reason));
    Require(IsTiffSignature(reinterpret_cast<const unsigned char *>(out.data()), out.size()));
    return;
  }
  Require(EncodePng(p, &out, &reason));
  ImageHeader back;
  Require(ReadPngHeader(reinterpret_cast<const unsigned char *>(out.data()), out.size(), &back, &reason));
  Require(back.width == stored.width && back.height == stored.height && back.colour == stored.colour &&
          back.bitDepth == stored.bitDepth && back.alpha == stored.alpha && back.xdpi == stored.xdpi);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int fd = memfd_create("tiff", 0);
  Require(fd >= 0);
  Require(size == 0 || write(fd, data, size) == ssize_t(size));
  FILE *file = fdopen(fd, "rb");
  Require(file != nullptr);
  TiffInput in;
  in.file = file;
  in.size = size;
  std::vector<TiffPageFacts> pages;
  std::string reason;
  if (!ReadTiffPages(in, &pages, &reason, 4)) CheckReason(reason);
  for (const TiffPageFacts &page : pages) CheckPage(file, size, page);
  std::fclose(file);
  return 0;
}
