// What every fuzz target shares: a failed check ends the run, and inputs as
// files.
#ifndef TOXPS_FUZZ_SUPPORT_H
#define TOXPS_FUZZ_SUPPORT_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A check that stops the fuzzer where it failed, whatever the build's flags.
inline void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The input as a file open for reading, on a descriptor of its own as a
// picture's file is: the readers take its size from it and read at offsets
// (a stream of fmemopen has none, and every TIFF reader refused it).
inline FILE *OpenBytes(const uint8_t *data, size_t size) {
  int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      close(fd);
      return nullptr;
    }
    done += size_t(n);
  }
  FILE *file = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) close(fd);
  return file;
}

#endif
