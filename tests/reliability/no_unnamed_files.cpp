// Preloaded into the program under test: open with O_TMPFILE fails as on a
// file system without unnamed files (EOPNOTSUPP), so that the writer takes
// its private folder, as it does there and on Windows.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>

#include <cstdarg>

namespace {

template <typename Open> int Refused(Open real, const char *path, int flags, va_list args) {
  mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real(path, flags, mode);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int open(const char *path, int flags, ...) {
  static auto real = reinterpret_cast<int (*)(const char *, int, ...)>(dlsym(RTLD_NEXT, "open"));
  va_list args;
  va_start(args, flags);
  int fd = Refused(real, path, flags, args);
  va_end(args);
  return fd;
}

extern "C" __attribute__((visibility("default"))) int open64(const char *path, int flags, ...) {
  static auto real = reinterpret_cast<int (*)(const char *, int, ...)>(dlsym(RTLD_NEXT, "open64"));
  va_list args;
  va_start(args, flags);
  int fd = Refused(real, path, flags, args);
  va_end(args);
  return fd;
}
