// Shorthands over the page markup; see page_texts.h.
#include "page_texts.h"

#include <vector>

// Wraps the header in a list of one cell, which points to h rather than holding a copy.
std::string PageText(int page, const ImageHeader &h, const XpsOptions &o) {
  return PageText(page, std::vector<PageCell>{PageCell{page, &h}}, o);
}

std::string PageText(int page, int32_t width, int32_t height, int32_t xdpi, int32_t ydpi) {
  ImageHeader h;
  h.width = width, h.height = height, h.xdpi = xdpi, h.ydpi = ydpi;
  return PageText(page, h, XpsOptions());
}

// Only the format is set; the other header fields keep their defaults.
std::string PageRelsText(int page, ImageFormat format) {
  ImageHeader h;
  h.format = format;
  return PageRelsText(std::vector<PageCell>{PageCell{page, &h}});
}

// The resolution and options stay at their defaults, so the box follows from the given size alone.
PageBox FitPicture(int32_t width, int32_t height) {
  ImageHeader h;
  h.width = width, h.height = height;
  return LayOutPage(h, XpsOptions()).box;
}
