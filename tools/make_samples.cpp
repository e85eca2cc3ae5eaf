// Writes the demo pictures in samples/: small JPEG files in both orientations,
// colour and gray, at several resolutions, each a little landscape with a
// dark border so that a rendered page shows where the picture ends.
//
//   make_samples DIRECTORY
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg_fixture.h"

namespace {

// Channels run 0..255 but stay fractional through all the blending; Byte rounds them once, at the
// end.
struct Rgb {
  double r, g, b;
};

struct Palette {
  Rgb skyTop, skyHorizon, sun, farHill, nearHill, house, roof;
};

// Each entry is filled by position, so its colours must follow the member order of Palette.
const Palette kPalettes[] = {
    {{40, 90, 170}, {170, 210, 240}, {255, 230, 120}, {90, 140, 90}, {50, 110, 50},
     {230, 225, 210}, {170, 50, 40}},  // noon
    {{70, 40, 110}, {250, 150, 80}, {255, 200, 90}, {110, 70, 90}, {60, 40, 60},
     {210, 170, 140}, {120, 40, 40}},  // sunset
    {{10, 30, 70}, {60, 120, 150}, {240, 240, 220}, {40, 70, 90}, {20, 45, 55},
     {180, 180, 160}, {80, 60, 50}},  // moonrise
};

// components is 1 for gray or 3 for colour, since PutPixel writes one byte or three; palette
// indexes kPalettes and must be 0 to 2.
struct Sample {
  const char *name;
  int width, height, components;
  int jfifUnit, jfifDensity;  // unit 0: no JFIF segment
  int exifDpi;                // 0: no Exif segment
  bool progressive;
  int palette;
};

// Resolution travels in each of the ways a camera or editor writes it.
const Sample kSamples[] = {
    {"landscape-colour-72dpi.jpg", 640, 480, 3, 1, 72, 0, false, 0},
    {"portrait-colour-300dpi.jpg", 1050, 1500, 3, 0, 0, 300, false, 1},
    {"landscape-gray-96dpi.jpg", 800, 560, 1, 1, 96, 0, false, 1},
    {"portrait-gray-72dpi.jpg", 432, 648, 1, 1, 72, 0, false, 0},
    {"landscape-colour-300dpi-progressive.jpg", 1500, 1000, 3, 1, 300, 0, true, 2},
    {"square-colour-96dpi-dpcm.jpg", 600, 600, 3, 2, 38, 0, false, 2},  // 38 dots/cm: 96 dpi
};

// t is clamped, so callers may pass a raw distance or slope: below 0 gives a, above 1 gives b.
Rgb Mix(const Rgb &a, const Rgb &b, double t) {
  t = std::min(1.0, std::max(0.0, t));
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// v grows downwards, so a smaller result is a higher hill.
double HillLine(double u, double base, double swing, double waves, double phase) {
  return base + swing * std::sin(u * waves * 6.2831853 + phase);
}

enum HousePart { kNoHouse, kWall, kRoof };

// The roof's lower bound slides from the ridge at the middle to the eaves at either wall. With
// ground 0.70 the eaves are at 0.60 and the ridge at 0.53; halfway out, at u 0.325, the roof
// starts at 0.565.
HousePart House(double u, double v, double ground) {
  double left = 0.22, right = 0.36, eaves = ground - 0.10, ridge = eaves - 0.07;
  if (u < left || u > right || v > ground) return kNoHouse;
  if (v >= eaves) return kWall;
  double half = (right - left) / 2, fromMiddle = std::fabs(u - (left + half));
  return v >= ridge + (eaves - ridge) * fromMiddle / half ? kRoof : kNoHouse;
}

// u across, v down, both 0..1; `aspect` keeps the sun round.
Rgb Scene(const Palette &p, double u, double v, double aspect) {
  // The far line stays within 0.53..0.63 and the near one within 0.68..0.76, so they never cross.
  // The tests below go from front to back, and the first hit hides what lies behind it.
  double farLine = HillLine(u, 0.58, 0.05, 1.3, 0.8), nearLine = HillLine(u, 0.72, 0.04, 0.7, 2.2);
  if (v > nearLine) return Mix(p.nearHill, {0, 0, 0}, (v - nearLine) * 1.5);
  // Points below nearLine have already returned, so the extra 0.01 sinks the wall's foot into the
  // hill.
  HousePart house = House(u, v, nearLine + 0.01);
  if (house != kNoHouse) return house == kRoof ? p.roof : p.house;
  if (v > farLine) return Mix(p.farHill, p.skyHorizon, (nearLine - v) * 2);
  // Distances are in picture heights, hence the scaling of du alone.
  double du = (u - 0.72) * aspect, dv = v - 0.22, distance = std::sqrt(du * du + dv * dv);
  Rgb sky = Mix(p.skyTop, p.skyHorizon, v / farLine);
  if (distance < 0.08) return p.sun;
  // The glow starts at 45% sky on the sun's rim and is plain sky from distance 0.135 on.
  return Mix(p.sun, sky, (distance - 0.08) / 0.10 + 0.45);
}

unsigned char Byte(double v) { return (unsigned char)std::lround(std::min(255.0, std::max(0.0, v))); }

void PutPixel(const Sample &s, std::vector<unsigned char> &pixels, size_t at, const Rgb &c) {
  if (s.components == 1) {
    // The weights add up to 1, so white stays 255.
    pixels[at] = Byte(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
    return;
  }
  pixels[at] = Byte(c.r);
  pixels[at + 1] = Byte(c.g);
  pixels[at + 2] = Byte(c.b);
}

std::vector<unsigned char> Draw(const Sample &s) {
  std::vector<unsigned char> pixels(size_t(s.width) * s.height * s.components);
  // A 640x480 picture gets 480 / 60 = 8 pixels; the minimum of 3 matters only when the short side
  // is under 180.
  int border = std::max(3, std::min(s.width, s.height) / 60);
  double aspect = double(s.width) / s.height;
  for (int y = 0; y < s.height; y++)
    for (int x = 0; x < s.width; x++) {
      bool edge = x < border || y < border || x >= s.width - border || y >= s.height - border;
      // The half pixel samples each pixel at its centre.
      Rgb c = edge ? Rgb{25, 25, 30} : Scene(kPalettes[s.palette], (x + 0.5) / s.width,
                                             (y + 0.5) / s.height, aspect);
      PutPixel(s, pixels, (size_t(y) * s.width + x) * s.components, c);
    }
  return pixels;
}

JpegSpec SpecOf(const Sample &s) {
  JpegSpec spec;
  spec.width = s.width;
  spec.height = s.height;
  spec.components = s.components;
  spec.progressive = s.progressive;
  spec.quality = 85;
  spec.jfif = s.jfifUnit != 0;
  spec.jfifUnit = s.jfifUnit;
  spec.jfifX = spec.jfifY = s.jfifDensity;
  // With exifDpi 0 the spec's exif member is left as constructed.
  if (s.exifDpi) spec.exif = ExifSpec{uint32_t(s.exifDpi), 1, uint32_t(s.exifDpi), 1, 2, true};
  spec.pixels = Draw(s);
  return spec;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  for (const Sample &s : kSamples) {
    std::string path = std::string(argv[1]) + "/" + s.name;
    std::string bytes = MakeJpeg(SpecOf(s));
    // The first failure ends the run, leaving earlier pictures in place; status 1 sets it apart
    // from the usage error's 2.
    if (bytes.empty() || !WriteFileBytes(path, bytes)) return 1;
    printf("%s  %dx%d  %zu bytes\n", path.c_str(), s.width, s.height, bytes.size());
  }
  return 0;
}
