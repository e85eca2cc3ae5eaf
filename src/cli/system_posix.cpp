#include "cli/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

bool PrepareStandardStreams() {
  std::signal(SIGPIPE, SIG_IGN);
  bool outputOpen = true;
  // Ascending order keeps lower descriptors filled, so open returns the one just found closed.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) outputOpen = false;
    open("/dev/null", O_RDWR);  // the lowest free descriptor: fd itself
  }
  return outputOpen;
}

bool IsTerminal(FILE *stream) { return isatty(fileno(stream)) == 1; }

bool MakeBinary(FILE *) { return true; }  // no text mode here

void WidenPipe(FILE *stream) {
#ifdef F_SETPIPE_SZ
  int fd = fileno(stream);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  // The largest an unprivileged process may ask for by default; a system set
  // lower refuses it, and the pipe stays as it was. One made larger by whoever
  // made it is left so.
  const int wanted = 1 << 20;
  int now = fcntl(fd, F_GETPIPE_SZ);
  if (now >= 0 && now < wanted) (void)fcntl(fd, F_SETPIPE_SZ, wanted);
#else
  (void)stream;
#endif
}

bool WriteThrough(FILE *stream, const void *data, size_t n) {
  const char *bytes = static_cast<const char *>(data);
  int fd = fileno(stream);
  while (n > 0) {
    ssize_t done = write(fd, bytes, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return errno = done < 0 ? errno : EIO, false;
    bytes += done, n -= size_t(done);
  }
  return true;
}

// Device and inode are compared, so a symbolic link to it matches too.
bool NamesStandardOutput(const std::string &path) {
  struct stat named, out;
  return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
         named.st_dev == out.st_dev && named.st_ino == out.st_ino && !S_ISREG(out.st_mode);
}
