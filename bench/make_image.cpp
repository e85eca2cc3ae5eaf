// Writes a photo-like binary PPM on standard output: smooth colour fields,
// a two-scale texture and per-pixel noise, all drawn from the seed, so that
// every seed gives a different picture that compresses like a photograph.
//   bench_make_image WIDTH HEIGHT SEED [NOISE]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "random.h"

namespace {

// A slowly varying curve along one axis: a few low-frequency waves.
std::vector<float> Wave(int length, Random &r, double amplitude) {
  std::vector<float> w(static_cast<size_t>(length));
  double f1 = 0.5 + 2.0 * r.Unit(), f2 = 2.0 + 4.0 * r.Unit();
  double p1 = 6.283 * r.Unit(), p2 = 6.283 * r.Unit();
  for (int i = 0; i < length; i++) {
    double t = 6.283 * i / length;
    w[size_t(i)] = float(amplitude * (std::sin(f1 * t + p1) + 0.4 * std::sin(f2 * t + p2)));
  }
  return w;
}

// Value noise: random lattice values every `cell` pixels, smoothly blended.
struct Lattice {
  int cell, columns;
  std::vector<float> v;
  Lattice(int width, int height, int c, Random &r, double amplitude)
      : cell(c), columns(width / c + 2), v(size_t(columns) * size_t(height / c + 2)) {
    for (float &x : v) x = float(amplitude * (2.0 * r.Unit() - 1.0));
  }
  float At(int x, int y) const {
    int cx = x / cell, cy = y / cell;
    float fx = float(x % cell) / cell, fy = float(y % cell) / cell;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float *row = &v[size_t(cy) * size_t(columns) + size_t(cx)];
    float top = row[0] + fx * (row[1] - row[0]);
    float bottom = row[columns] + fx * (row[columns + 1] - row[columns]);
    return top + fy * (bottom - top);
  }
};

unsigned char Clamp(float v) { return v < 0 ? 0 : v > 255 ? 255 : (unsigned char)(v + 0.5f); }

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fputs("usage: bench_make_image WIDTH HEIGHT SEED [NOISE]\n", stderr);
    return 2;
  }
  int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  uint64_t seed = std::strtoull(argv[3], nullptr, 10);
  double noise = argc > 4 ? std::atof(argv[4]) : 12.0;
  if (width < 1 || height < 1) return 2;
  Random r{seed * 0x9E3779B97F4A7C15ULL + 1};
  float base[3];
  std::vector<float> across[3], down[3];
  for (int c = 0; c < 3; c++) {
    base[c] = float(70 + 110 * r.Unit());
    across[c] = Wave(width, r, 45);
    down[c] = Wave(height, r, 45);
  }
  Lattice coarse(width, height, 24, r, 22), fine(width, height, 5, r, 9);
  std::vector<unsigned char> line(size_t(width) * 3);
  std::printf("P6\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      float texture = coarse.At(x, y) + fine.At(x, y);
      for (int c = 0; c < 3; c++) {
        float grain = float(noise * ((r.Next() & 0xFFFF) / 32768.0 - 1.0));
        float field = base[c] + across[c][size_t(x)] + down[c][size_t(y)];
        float v = field + texture * (0.8f + 0.2f * c) + grain;
        line[size_t(x) * 3 + size_t(c)] = Clamp(v);
      }
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
