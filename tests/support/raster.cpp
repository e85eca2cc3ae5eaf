/*
 * Runs mutool and xpstopng through the shell to draw documents, reads the images they leave back
 * into RGB rasters, and checks where the picture landed and what it looks like. Both readers draw
 * at 96 dpi, so one pixel is one XPS unit and a PageBox compares with pixel positions directly.
 * The picture checks build on one another: the ink box is found first, then held against the
 * wanted box, then its frame is probed. The drawing functions put their failures into GoogleTest
 * themselves, while ReadPng and ReadPnm only return false.
 */
#include "raster.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "files.h"
#include "run_command.h"

namespace {

// All three components must be dark, so a saturated colour such as pure red does not pass for
// frame.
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
  // A row stride of 0 means rows packed without padding, the layout Raster::At counts on.
  bool ok = png_image_finish_read(&image, &white, out.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

bool ReadPnm(const std::string &path, Raster &out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> out.width >> out.height >> maxval;
  // Exactly one whitespace byte parts the maxval from the samples; skipping more would eat samples
  // that happen to equal a space or newline.
  in.get();
  if (!in || (magic != "P6" && magic != "P5") || maxval != 255) return false;
  size_t pixels = size_t(out.width) * out.height;
  int channels = magic == "P6" ? 3 : 1;
  std::vector<unsigned char> raw(pixels * channels);
  in.read(reinterpret_cast<char *>(raw.data()), std::streamsize(raw.size()));
  out.rgb.resize(pixels * 3);
  // A P5 file has one gray byte a pixel, written three times here: rgb[3], rgb[4] and rgb[5] all
  // take raw[1].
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
  // Starts inside out, so the first inked pixel sets all four sides and a blank page keeps right
  // at -1, below left.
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

bool DrawWithLibgxps(const std::string &document, int pages, const std::string &folder,
                     std::vector<Raster> &out) {
  // The cd makes the prefix gx land in `folder`, so a relative `document` would be looked up from
  // there too.
  CommandResult r = RunCommand("cd " + ShellQuote(folder) + " && xpstopng -r 96 " +
                               ShellQuote(document) + " gx");
  if (r.status != 0) {
    ADD_FAILURE() << "xpstopng can't draw " << document << ": " << r.err;
    return false;
  }
  // xpstopng numbers its files with as many digits as the last page has.
  const int digits = int(std::to_string(pages).size());
  // Pads with zeros to the width of the last page's number: of 12 pages, page 3 is gx-03.png.
  auto file = [&](int page) {
    std::string number = std::to_string(page);
    return folder + "/gx-" + std::string(size_t(std::max(0, digits - int(number.size()))), '0') +
           number + ".png";
  };
  out.assign(size_t(pages), Raster());
  for (int i = 0; i < pages; i++) {
    if (ReadPng(file(i + 1), out[size_t(i)])) continue;
    ADD_FAILURE() << "xpstopng drew no page " << i + 1 << " of " << document;
    return false;
  }
  // An image one past the end means too many pages. Files left in `folder` by an earlier, longer
  // document would trip this as well.
  if (!Exists(file(pages + 1))) return true;
  ADD_FAILURE() << "xpstopng drew more than " << pages << " pages of " << document;
  return false;
}

int ColourDistance(const unsigned char *a, const unsigned char *b) {
  int most = 0;
  for (int c = 0; c < 3; c++) most = std::max(most, std::abs(int(a[c]) - int(b[c])));
  return most;
}

Box ExpectPictureInBox(const Raster &page, const PageBox &want, const std::string &where) {
  SCOPED_TRACE(where);
  Box got = InkBox(page);
  EXPECT_NEAR(got.left, want.left, 1);
  EXPECT_NEAR(got.top, want.top, 1);
  // The ink box is inclusive, the wanted box is not: left 10 and width 20 end at pixel 29, so 29 +
  // 1 is held against 30.
  EXPECT_NEAR(got.right + 1, want.left + want.width, 1);
  EXPECT_NEAR(got.bottom + 1, want.top + want.height, 1);
  return got;
}

namespace {

PageBox PluginBox(int width, int height, int xdpi, int ydpi) {
  ImageHeader h;
  h.width = width, h.height = height, h.xdpi = xdpi, h.ydpi = ydpi;
  return LayOutPage(h, XpsOptions()).box;
}

}  // namespace

Box ExpectPictureInItsBox(const Raster &page, int width, int height, const std::string &where,
                          int xdpi, int ydpi) {
  return ExpectPictureInBox(page, PluginBox(width, height, xdpi, ydpi), where);
}

Box ExpectFramedPicture(const Raster &page, const PageBox &want, const std::string &where) {
  Box got = ExpectPictureInBox(page, want, where);
  SCOPED_TRACE(where);
  // This also catches a blank page, whose inside-out box would send At, which checks no range,
  // outside the raster.
  if (got.right - got.left < 4 || got.bottom - got.top < 4) return got;  // nothing to look into
  int midX = (got.left + got.right) / 2, midY = (got.top + got.bottom) / 2;
  // Probed one pixel in from the edge, since the outermost pixels may be blended with the white
  // paper.
  EXPECT_TRUE(NearFrame(page.At(got.left + 1, midY)));
  EXPECT_TRUE(NearFrame(page.At(got.right - 1, midY)));
  EXPECT_TRUE(NearFrame(page.At(midX, got.top + 1)));
  EXPECT_TRUE(NearFrame(page.At(midX, got.bottom - 1)));
  EXPECT_FALSE(NearFrame(page.At(midX, midY)));
  return got;
}

void ExpectFramedPicture(const Raster &page, int width, int height, const std::string &where,
                         int xdpi, int ydpi) {
  ExpectFramedPicture(page, PluginBox(width, height, xdpi, ydpi), where);
}

double MeanDifference(const Raster &a, const Raster &b) {
  if (a.rgb.empty() || a.rgb.size() != b.rgb.size()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return sum / double(a.rgb.size());
}

void ExpectPagesDrawn(const std::string &document, const std::vector<PageWanted> &pages,
                      const std::string &folder) {
  std::vector<Raster> gxps;
  // A failed ASSERT leaves this function at once, so the pages after it go unchecked.
  ASSERT_TRUE(DrawWithLibgxps(document, int(pages.size()), folder, gxps));
  for (size_t i = 0; i < pages.size(); i++) {
    const PageWanted &p = pages[i];
    Raster want, mupdf;
    ASSERT_TRUE(ReadPng(p.expected, want)) << p.expected;
    ASSERT_TRUE(DrawWithMupdf(document, int(i) + 1, folder, mupdf));
    const Raster *drawn[2] = {&mupdf, &gxps[i]};
    for (int reader = 0; reader < 2; reader++) {
      const Raster &page = *drawn[reader];
      std::string where = p.where + (reader ? " (xpstopng)" : " (mutool)");
      // The size is settled before the comparison and the mark: MeanDifference looks only at
      // sample counts, and At checks no range.
      ASSERT_EQ(page.width, want.width) << where;
      ASSERT_EQ(page.height, want.height) << where;
      EXPECT_LE(MeanDifference(page, want), p.meanLimit) << where;
      const unsigned char *mark = page.At(p.markX, p.markY);
      EXPECT_TRUE(mark[0] > 180 && mark[1] < 80 && mark[2] < 80) << where << ": no red mark at "
                                                                 << p.markX << "," << p.markY;
    }
  }
}
