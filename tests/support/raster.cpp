#include "raster.h"

#include <png.h>

#include <cstdio>
#include <fstream>

bool ReadPng(const std::string &path, Raster &out) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = int(image.width);
  out.height = int(image.height);
  out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  png_color white = {255, 255, 255};  // background for transparent pixels
  bool ok = png_image_finish_read(&image, &white, out.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

bool ReadPnm(const std::string &path, Raster &out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> out.width >> out.height >> maxval;
  in.get();
  if (!in || (magic != "P6" && magic != "P5") || maxval != 255) return false;
  size_t pixels = size_t(out.width) * out.height;
  int channels = magic == "P6" ? 3 : 1;
  std::vector<unsigned char> raw(pixels * channels);
  in.read(reinterpret_cast<char *>(raw.data()), std::streamsize(raw.size()));
  out.rgb.resize(pixels * 3);
  for (size_t i = 0; i < pixels * 3; i++) out.rgb[i] = raw[channels == 3 ? i : i / 3];
  return bool(in);
}

Box InkBox(const Raster &r) {
  Box b = {r.width, r.height, -1, -1};
  for (int y = 0; y < r.height; y++)
    for (int x = 0; x < r.width; x++) {
      const unsigned char *p = r.At(x, y);
      if (p[0] > 240 && p[1] > 240 && p[2] > 240) continue;
      if (x < b.left) b.left = x;
      if (x > b.right) b.right = x;
      if (y < b.top) b.top = y;
      if (y > b.bottom) b.bottom = y;
    }
  return b;
}
