#include "cli/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

bool PrepareStandardStreams() {
  std::signal(SIGPIPE, SIG_IGN);
  bool outputOpen = true;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) outputOpen = false;
    open("/dev/null", O_RDWR);  // the lowest free descriptor: fd itself
  }
  return outputOpen;
}

bool IsTerminal(FILE *stream) { return isatty(fileno(stream)) == 1; }

bool MakeBinary(FILE *) { return true; }  // no text mode here

bool NamesStandardOutput(const std::string &utf8Path) {
  struct stat named, out;
  return stat(utf8Path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
         named.st_dev == out.st_dev && named.st_ino == out.st_ino && !S_ISREG(out.st_mode);
}

bool IdentifyFile(const std::string &utf8Path, FileIdentity *identity) {
  struct stat st;
  if (stat(utf8Path.c_str(), &st) != 0) return false;
  identity->volume = uint64_t(st.st_dev);
  identity->file = uint64_t(st.st_ino);
  identity->regular = S_ISREG(st.st_mode);
  return true;
}

FILE *OpenAnyForReading(const std::string &utf8Path) { return std::fopen(utf8Path.c_str(), "rb"); }
