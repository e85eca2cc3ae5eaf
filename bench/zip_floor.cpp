// The ZIP framing's own memory for an archive of N entries: the floor under
// the writer, which keeps a record of every entry until the central
// directory is written. One-byte stored entries named as a package's parts,
// written through the package's ZIP writer into a sink that keeps nothing.
//   bench_zip_floor ENTRIES  ->  "ENTRIES PEAK_KIB" (peak RSS over the start)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "package/zip_writer.h"

namespace {

long StatusKib(const char *key) {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0) kib = std::atol(line + n);
  std::fclose(f);
  return kib;
}

struct Discarding : PackageSink {
  bool Write(const void *, size_t, std::string *) override { return true; }
  bool Finish(std::string *) override { return true; }
};

std::string Name(long i) {
  long page = i / 3 + 1;
  return i % 3 == 0 ? "Documents/1/Resources/Images/" + std::to_string(page) + ".JPG"
       : i % 3 == 1 ? "Documents/1/Pages/_rels/" + std::to_string(page) + ".fpage.rels"
                    : "Documents/1/Pages/" + std::to_string(page) + ".fpage";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_zip_floor ENTRIES\n");
    return 2;
  }
  long n = std::atol(argv[1]);
  long start = StatusKib("VmRSS:");
  Discarding sink;
  ZipWriter zip(&sink, 0, 0x21);
  zip.Reserve(size_t(n));  // as the writer does: the plan knows the count
  std::string reason;
  ZipEntry e;
  e.crc = 0x8CDC1683;  // of "x"
  e.size = e.stored = 1;
  for (long i = 0; i < n; i++)
    if (!zip.Begin(Name(i), e, &reason) || !zip.Data("x", 1, &reason)) break;
  if (reason.empty()) zip.Finish([](size_t i) { return Name(long(i)); }, &reason);
  if (!reason.empty()) {
    std::fprintf(stderr, "bench_zip_floor: %s\n", reason.c_str());
    return 1;
  }
  std::printf("%ld %ld\n", n, StatusKib("VmHWM:") - start);
  return 0;
}
