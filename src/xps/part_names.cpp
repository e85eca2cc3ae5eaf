// Page part names: "%i" is the page number as printf writes it, so pages
// are 1, 2, ... 9, 10 with no padding.
#include "xps/part_names.h"

#include <cstdio>

namespace {

std::string Format(const char *format, int page, const char *extension = "") {
  char name[64];
  int n = std::snprintf(name, sizeof name, format, page, extension);
  return std::string(name, size_t(n));
}

}  // namespace

std::string PagePartName(int page) { return Format("Documents/1/Pages/%i.fpage", page); }

std::string PageRelsPartName(int page) {
  return Format("Documents/1/Pages/_rels/%i.fpage.rels", page);
}

std::string ImagePartName(int page, ImageFormat format) {
  const char *extension = format == ImageFormat::kPng ? "PNG" : format == ImageFormat::kTiff ? "TIF" : "JPG";
  return Format("Documents/1/Resources/Images/%i.%s", page, extension);
}
