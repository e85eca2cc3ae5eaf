// libzip's own memory for an archive of N entries: the floor under any
// writer that hands libzip every entry before closing. One-byte stored
// entries named as a package's parts, read from function sources that hold
// no state of their own.
//   bench_zip_floor ENTRIES ARCHIVE  ->  "ENTRIES PEAK_KIB" (peak RSS over the start)
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

long position;  // libzip reads one source at a time

zip_int64_t OneByte(void *, void *data, zip_uint64_t length, zip_source_cmd_t command) {
  switch (command) {
    case ZIP_SOURCE_OPEN: position = 0; return 0;
    case ZIP_SOURCE_READ:
      if (position == 1 || length == 0) return 0;
      *static_cast<char *>(data) = 'x';
      position = 1;
      return 1;
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t *st = static_cast<zip_stat_t *>(data);
      zip_stat_init(st);
      st->size = 1;
      st->valid = ZIP_STAT_SIZE;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_zip_floor ENTRIES ARCHIVE\n");
    return 2;
  }
  long n = std::atol(argv[1]);
  long start = StatusKib("VmRSS:");
  int error = 0;
  zip_t *zip = zip_open(argv[2], ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) {
    std::fprintf(stderr, "bench_zip_floor: %s: libzip error %d\n", argv[2], error);
    return 1;
  }
  for (long i = 0; i < n; i++) {
    long page = i / 3 + 1;
    std::string name = i % 3 == 0 ? "Resources/Images/" + std::to_string(page) + ".jpg"
                     : i % 3 == 1 ? "Documents/1/Pages/_rels/" + std::to_string(page) + ".fpage.rels"
                                  : "Documents/1/Pages/" + std::to_string(page) + ".fpage";
    zip_source_t *source = zip_source_function(zip, OneByte, nullptr);
    zip_int64_t index = source ? zip_file_add(zip, name.c_str(), source, 0) : -1;
    if (index < 0 || zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0) < 0) {
      std::fprintf(stderr, "bench_zip_floor: %s\n", zip_strerror(zip));
      return 1;
    }
  }
  if (zip_close(zip) != 0) {
    std::fprintf(stderr, "bench_zip_floor: %s\n", zip_strerror(zip));
    return 1;
  }
  std::printf("%ld %ld\n", n, StatusKib("VmHWM:") - start);
  return 0;
}
