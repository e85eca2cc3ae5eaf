// The picture-header reader on arbitrary files, and the page it would lay
// out. Whatever the input, the reader either refuses it, with a reason and
// the header untouched, or reports a picture the writer can place; a PNG
// read from the file and from memory comes out the same.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "pictures/image_header.h"
#include "xps/page_geometry.h"
#include "xps/xps_internal.h"

namespace {

ImageHeader Sentinel() {
  ImageHeader h;
  h.width = h.height = h.xdpi = h.ydpi = -1;
  h.bitDepth = h.orientation = -1;
  return h;
}

bool Same(const ImageHeader &a, const ImageHeader &b) {
  return a.format == b.format && a.width == b.width && a.height == b.height &&
         a.colour == b.colour && a.bitDepth == b.bitDepth && a.alpha == b.alpha &&
         a.xdpi == b.xdpi && a.ydpi == b.ydpi && a.orientation == b.orientation;
}

void CheckPage(const ImageHeader &h) {
  std::string page = PageText(1, std::vector<PageCell>{PageCell{1, &h}}, XpsOptions());
  Require(page.find("nan") == std::string::npos && page.find("inf") == std::string::npos);
  // Every page shows something: a box of at least one unit, no Viewbox extent of 0.
  Require(page.find("Viewbox=\"0,0,0,") == std::string::npos &&
          page.find(",0\" TileMode") == std::string::npos);
  PageBox b = LayOutPage(h, XpsOptions()).box;
  Require(b.left >= 0 && b.top >= 0 && b.width >= 1 && b.height >= 1);
  Require(b.left + b.width <= kA4Width && b.top + b.height <= kA4Height);
}

void CheckHeader(const ImageHeader &h) {
  Require(h.width > 0 && h.height > 0 && h.xdpi > 0 && h.ydpi > 0);
  Require(h.orientation >= 1 && h.orientation <= 8);
  if (h.format == ImageFormat::kJpeg) {
    Require(h.colour != ColourModel::kPalette && !h.alpha);
    Require(h.bitDepth == 8 || h.bitDepth == 12);
  } else if (h.format == ImageFormat::kTiff) {
    Require(h.bitDepth == 1 || h.bitDepth == 2 || h.bitDepth == 4 || h.bitDepth == 8 ||
            h.bitDepth == 16);
  } else {
    Require(h.colour != ColourModel::kCmyk && h.orientation == 1 && h.xdpi == h.ydpi);
    Require(h.bitDepth == 1 || h.bitDepth == 2 || h.bitDepth == 4 || h.bitDepth == 8 ||
            h.bitDepth == 16);
  }
  CheckPage(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *file = OpenBytes(data, size);
  Require(file != nullptr);
  ImageHeader h = Sentinel();
  std::string reason;
  bool ok = ReadImageHeader(file, &h, &reason);
  std::fclose(file);
  if (ok) CheckHeader(h);
  else Require(Same(h, Sentinel()) && !reason.empty() && reason.find('\n') == std::string::npos);
  if (size >= 4 && std::memcmp(data, "\x89PNG", 4) == 0) {
    ImageHeader m = Sentinel();
    std::string why;
    Require(ReadPngHeader(data, size, &m, &why) == ok && why == reason && Same(m, h));
  }
  return 0;
}
