// The fit modes that may give up the picture's shape or part of it: fill
// (the area covered, the rest cut off at the page or cell), exact (stretched
// to the area) and enlarge (never shrunk). Each is drawn by both readers,
// turned pictures and layouts too, and every sampled point of the page must
// show the colour the layout's box puts there: the picture ramps red across
// and green down, so a wrong crop, stretch or turn shows as a wrong colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "files.h"
#include "jpeg_fixture.h"
#include "raster.h"
#include "writer/writer.h"
#include "xps/page_geometry.h"
#include "xps/xps_internal.h"

namespace {

const int kWidth = 480, kHeight = 300;  // upright, landscape

void UprightColour(double u, double v, unsigned char *rgb) {
  rgb[0] = (unsigned char)std::lround(40 + 180 * std::clamp(u / kWidth, 0.0, 1.0));
  rgb[1] = (unsigned char)std::lround(40 + 180 * std::clamp(v / kHeight, 0.0, 1.0));
  rgb[2] = 120;
}

struct Picture {
  int dpi, orientation;
};

// Own size smaller than the page, turned; larger than the page, mirrored.
const Picture kPictures[] = {{96, 1}, {96, 6}, {30, 1}, {30, 5}};

ImageHeader HeaderOf(const Picture &p) {
  ImageHeader h;
  bool turned = p.orientation >= 5;
  h.width = turned ? kHeight : kWidth;
  h.height = turned ? kWidth : kHeight;
  h.xdpi = h.ydpi = p.dpi;
  h.orientation = p.orientation;
  return h;
}

std::string MakeSource(const Picture &p) {
  ImageHeader h = HeaderOf(p);
  JpegSpec spec;
  spec.width = h.width, spec.height = h.height;
  spec.quality = 95;
  spec.jfifUnit = 1, spec.jfifX = spec.jfifY = p.dpi;
  spec.exif = ExifSpec{uint32_t(p.dpi), 1, uint32_t(p.dpi), 1, 2, false, uint16_t(p.orientation)};
  spec.pixels.assign(size_t(kWidth) * kHeight * 3, 0);
  for (int v = 0; v < kHeight; v++)
    for (int u = 0; u < kWidth; u++) {
      int sx, sy;
      StoredAt(p.orientation, kWidth, kHeight, u, v, &sx, &sy);
      UprightColour(u + 0.5, v + 0.5, &spec.pixels[(size_t(sy) * spec.width + sx) * 3]);
    }
  return MakeJpeg(spec);
}

struct Document {
  const char *name;
  FitMode fit;
  bool grid;
};

const Document kDocuments[] = {
    {"fill", FitMode::kFill, false},      {"exact", FitMode::kExact, false},
    {"enlarge", FitMode::kEnlarge, false}, {"fill-grid", FitMode::kFill, true},
    {"exact-grid", FitMode::kExact, true}, {"enlarge-grid", FitMode::kEnlarge, true},
};

XpsOptions OptionsOf(const Document &d) {
  XpsOptions o;
  o.fit = d.fit;
  if (d.grid) o.columns = o.rows = 2, o.gap = 20;
  return o;
}

// Where picture i of the document lies and what of it the page shows.
PageLayout LayoutOf(const Document &d, size_t i) {
  XpsOptions o = OptionsOf(d);
  ImageHeader h = HeaderOf(kPictures[i]);
  return d.grid ? LayOutCell(h, o, CellBox(o, int(i))) : LayOutPage(h, o);
}

bool Inside(const PageBox &b, double x, double y, double slack) {
  return x >= b.left + slack && y >= b.top + slack && x <= b.left + b.width - slack &&
         y <= b.top + b.height - slack;
}

bool Near(const PageBox &b, double x, double y, double slack) {
  return Inside(b, x, y, -slack) && !Inside(b, x, y, slack);
}

// Every point of a grid over the page shows what the layouts of `pictures`
// (indices into kPictures) put there: the picture's colour inside what is
// shown, white elsewhere. Points within a few pixels of an edge are left out.
void ExpectPage(const Raster &drawn, const Document &d, const std::vector<size_t> &pictures,
                const std::string &where) {
  std::vector<PageLayout> layouts;
  for (size_t i : pictures) layouts.push_back(LayoutOf(d, i));
  XpsOptions o = OptionsOf(d);
  ASSERT_EQ(drawn.width, d.grid ? o.pageWidth : layouts[0].pageWidth) << where;
  ASSERT_EQ(drawn.height, d.grid ? o.pageHeight : layouts[0].pageHeight) << where;
  const int kSteps = 24;
  int checked = 0;
  for (int gy = 0; gy < kSteps; gy++)
    for (int gx = 0; gx < kSteps; gx++) {
      int px = (2 * gx + 1) * drawn.width / (2 * kSteps), py = (2 * gy + 1) * drawn.height / (2 * kSteps);
      double x = px + 0.5, y = py + 0.5;
      unsigned char want[3] = {255, 255, 255};
      bool edge = false;
      for (const PageLayout &l : layouts) {
        edge |= Near(l.shown, x, y, 3);
        if (!Inside(l.shown, x, y, 0)) continue;
        UprightColour((x - l.box.left) / l.box.width * kWidth, (y - l.box.top) / l.box.height * kHeight,
                      want);
      }
      if (edge) continue;
      checked++;
      const unsigned char *got = drawn.At(px, py);
      EXPECT_LE(ColourDistance(got, want), 16)
          << where << " at " << px << "," << py << ": " << int(got[0]) << "," << int(got[1]) << ","
          << int(got[2]) << " where " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
    }
  EXPECT_GT(checked, kSteps * kSteps / 2) << where;
}

class FitModes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    for (size_t i = 0; i < std::size(kPictures); i++) {
      sources_.push_back(*dir_ / ("picture-" + std::to_string(i + 1) + ".jpg"));
      WriteFileBytes(sources_.back(), MakeSource(kPictures[i]));
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    sources_.clear();
  }
  // The document's path, once written; the suite fails, not skips, when it cannot be.
  static std::string Write(const Document &d) {
    std::string path = *dir_ / (std::string(d.name) + ".xps");
    XpsError error;
    EXPECT_TRUE(WriteXpsPackage(path, sources_, OptionsOf(d), XpsContext(), &error)) << error.Text();
    return path;
  }
  static size_t Pages(const Document &d) { return d.grid ? 1 : sources_.size(); }
  static std::vector<size_t> OnPage(const Document &d, size_t page) {
    if (!d.grid) return {page};
    std::vector<size_t> all(sources_.size());
    for (size_t i = 0; i < all.size(); i++) all[i] = i;
    return all;
  }

  static ScratchDir *dir_;
  static SourceList sources_;
};

ScratchDir *FitModes::dir_ = nullptr;
SourceList FitModes::sources_;

TEST_F(FitModes, MupdfDrawsEachPictureWhereItsModePutsIt) {
  for (const Document &d : kDocuments) {
    std::string path = Write(d);
    for (size_t page = 0; page < Pages(d); page++) {
      Raster drawn;
      ASSERT_TRUE(DrawWithMupdf(path, int(page + 1), dir_->path(), drawn));
      ExpectPage(drawn, d, OnPage(d, page), std::string("mutool, ") + d.name + ", page " +
                                                std::to_string(page + 1));
    }
  }
}

TEST_F(FitModes, LibgxpsDrawsEachPictureWhereItsModePutsIt) {
  for (const Document &d : kDocuments) {
    std::string path = Write(d);
    ScratchDir folder;
    std::vector<Raster> drawn;
    ASSERT_TRUE(DrawWithLibgxps(path, int(Pages(d)), folder.path(), drawn));
    for (size_t page = 0; page < Pages(d); page++)
      ExpectPage(drawn[page], d, OnPage(d, page), std::string("xpstopng, ") + d.name + ", page " +
                                                      std::to_string(page + 1));
  }
}

}  // namespace
