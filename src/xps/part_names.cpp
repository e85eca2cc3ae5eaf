// Page part names: the page number in decimal, as printf's "%i" writes it,
// so pages are 1, 2, ... 9, 10 with no padding. Made by appending: a
// document of small pictures asks for three names a page.
#include "xps/part_names.h"

namespace {

std::string Named(const char *before, int page, const char *after) {
  std::string name(before);
  name.append(std::to_string(page)).append(after);
  return name;
}

}  // namespace

std::string PagePartName(int page) { return Named("Documents/1/Pages/", page, ".fpage"); }

std::string PageRelsPartName(int page) { return Named("Documents/1/Pages/_rels/", page, ".fpage.rels"); }

std::string ImagePartName(int page, ImageFormat format) {
  const char *extension = format == ImageFormat::kPng ? ".PNG" : format == ImageFormat::kTiff ? ".TIF" : ".JPG";
  return Named("Documents/1/Resources/Images/", page, extension);
}
