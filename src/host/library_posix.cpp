/*
 * Locates the program through /proc and wraps the dl calls.
 */
#include "host/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

std::string HostFolder() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string path(self, size_t(n));
  // /opt/bin/app gives /opt/bin/, the slash kept.
  return path.substr(0, path.rfind('/') + 1);
}

void *OpenLibrary(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void *FindSymbol(void *library, const char *name) { return dlsym(library, name); }

// dlerror clears its text once read, so a second call gives the fallback.
std::string LibraryError() {
  const char *text = dlerror();
  return text ? text : "unknown error";
}
