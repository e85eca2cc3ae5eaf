#include "raster.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>

#include "run_command.h"

namespace {

bool NearFrame(const unsigned char *p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; }

}  // namespace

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

bool DrawWithMupdf(const std::string &document, int page, const std::string &folder, Raster &out) {
  const std::string file = folder + "/mupdf-" + std::to_string(page) + ".pnm";
  CommandResult r = RunCommand("mutool draw -q -r 96 -c rgb -o " + ShellQuote(file) + " " +
                               ShellQuote(document) + " " + std::to_string(page));
  if (r.status != 0) {
    ADD_FAILURE() << "mutool can't draw page " << page << " of " << document << ": " << r.err;
    return false;
  }
  if (ReadPnm(file, out)) return true;
  ADD_FAILURE() << "mutool drew no binary PNM into " << file;
  return false;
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

Box ExpectPictureInBox(const Raster &page, const PageBox &want, const std::string &where) {
  SCOPED_TRACE(where);
  Box got = InkBox(page);
  EXPECT_NEAR(got.left, want.left, 1);
  EXPECT_NEAR(got.top, want.top, 1);
  EXPECT_NEAR(got.right + 1, want.left + want.width, 1);
  EXPECT_NEAR(got.bottom + 1, want.top + want.height, 1);
  return got;
}

void ExpectFramedPictureInBox(const Raster &page, const PageBox &want, const std::string &where) {
  Box got = ExpectPictureInBox(page, want, where);
  SCOPED_TRACE(where);
  if (got.right - got.left < 4 || got.bottom - got.top < 4) return;  // nothing to look into
  int midX = (got.left + got.right) / 2, midY = (got.top + got.bottom) / 2;
  EXPECT_TRUE(NearFrame(page.At(got.left + 1, midY)));
  EXPECT_TRUE(NearFrame(page.At(got.right - 1, midY)));
  EXPECT_TRUE(NearFrame(page.At(midX, got.top + 1)));
  EXPECT_TRUE(NearFrame(page.At(midX, got.bottom - 1)));
  EXPECT_FALSE(NearFrame(page.At(midX, midY)));
}

Box ExpectPictureInItsBox(const Raster &page, int width, int height, const std::string &where) {
  return ExpectPictureInBox(page, FitPicture(width, height), where);
}

void ExpectFramedPicture(const Raster &page, int width, int height, const std::string &where) {
  ExpectFramedPictureInBox(page, FitPicture(width, height), where);
}
