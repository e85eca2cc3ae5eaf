// Preloaded into the program under test: the first mkostemp or mkdtemp that
// makes a name under $TOXPS_SIGNAL_ON_CREATE raises SIGTERM as soon as the
// file or folder exists, the moment before the program can record it for its
// signal handler. A program that holds the signal off then takes it once the
// name is recorded; one that does not leaves what it made.
#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace {

bool raised = false;

void RaiseOnce(const char *made) {
  const char *under = std::getenv("TOXPS_SIGNAL_ON_CREATE");
  if (raised || !made || !under || std::strncmp(made, under, std::strlen(under)) != 0) return;
  raised = true;
  raise(SIGTERM);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int mkostemp(char *name, int flags) {
  static auto real = reinterpret_cast<int (*)(char *, int)>(dlsym(RTLD_NEXT, "mkostemp"));
  int fd = real(name, flags);
  if (fd >= 0) RaiseOnce(name);
  return fd;
}

extern "C" __attribute__((visibility("default"))) char *mkdtemp(char *name) {
  static auto real = reinterpret_cast<char *(*)(char *)>(dlsym(RTLD_NEXT, "mkdtemp"));
  char *made = real(name);
  RaiseOnce(made);
  return made;
}
