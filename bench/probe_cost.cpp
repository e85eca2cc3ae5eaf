// The header reader's cost per call on files of different sizes, measured as
// the writer reads a page's header: open, read the header, close. Per file, one line
//   FILE_BYTES NANOSECONDS_PER_CALL BYTES_READ_PER_CALL WIDTH HEIGHT
// where the bytes read come from the kernel's count for this process
// (/proc/self/io rchar), so a reader that read past the header would show.
//   bench_probe_cost CALLS FILE...
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "pictures/image_header.h"

namespace {

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long long BytesRead() {
  FILE *io = std::fopen("/proc/self/io", "r");
  long long rchar = -1;
  if (io && std::fscanf(io, "rchar: %lld", &rchar) != 1) rchar = -1;
  if (io) std::fclose(io);
  return rchar;
}

bool Probe(const char *path, int32_t *width, int32_t *height) {
  FILE *file = platform::OpenForReading(path);
  if (file == NULL) return false;
  std::setvbuf(file, nullptr, _IONBF, 0);  // as the writer reads it
  ImageHeader h;
  std::string reason;
  bool ok = ReadImageHeader(file, &h, &reason);
  std::fclose(file);
  *width = h.width;
  *height = h.height;
  return ok;
}

// One batch of `calls` probes, in nanoseconds per call.
double Batch(const char *path, int calls) {
  int32_t width, height;
  double start = Now();
  for (int i = 0; i < calls; i++) Probe(path, &width, &height);
  return (Now() - start) / calls * 1e9;
}

// The bytes read per call, net of the cost of reading /proc/self/io itself.
double BytesPerCall(const char *path, int calls) {
  int32_t width, height;
  long long idle = BytesRead();
  idle = BytesRead() - idle;
  long long before = BytesRead();
  for (int i = 0; i < calls; i++) Probe(path, &width, &height);
  return double(BytesRead() - before - idle) / calls;
}

bool Probeable(const char *path) {
  int32_t width, height;
  struct stat st;
  if (stat(path, &st) == 0 && Probe(path, &width, &height)) return true;
  std::fprintf(stderr, "bench_probe_cost: can't probe '%s'\n", path);
  return false;
}

void Report(const char *path, double ns, int calls) {
  int32_t width = 0, height = 0;
  struct stat st;
  stat(path, &st);
  Probe(path, &width, &height);
  double bytes = BytesPerCall(path, calls);
  std::printf("%lld %.0f %.0f %d %d\n", (long long)st.st_size, ns, bytes, int(width), int(height));
}

}  // namespace

// Batches of all files take turns, so that a change of machine load while it
// runs falls on every file alike; per file the median of five batches counts.
int main(int argc, char **argv) {
  if (argc < 3 || std::atoi(argv[1]) < 1) {
    std::fputs("usage: bench_probe_cost CALLS FILE...\n", stderr);
    return 2;
  }
  int calls = std::atoi(argv[1]), files = argc - 2;
  for (int f = 0; f < files; f++)
    if (!Probeable(argv[f + 2])) return 1;
  std::vector<std::vector<double>> batches(static_cast<size_t>(files));
  for (int round = 0; round < 5; round++)
    for (int f = 0; f < files; f++) batches[size_t(f)].push_back(Batch(argv[f + 2], calls));
  for (int f = 0; f < files; f++) {
    std::vector<double> &b = batches[size_t(f)];
    std::sort(b.begin(), b.end());
    Report(argv[f + 2], b[2], calls);
  }
  return 0;
}
