// The decoding libraries opened by their sonames on first use
// (codec_library.h). The handle is never closed: the library's functions
// stay in the table for the process's life, and libheif's codecs keep
// state of their own that an unload would cut short.
#include <dlfcn.h>

#include "pictures/codec_library.h"

void *OpenCodecLibrary(const char *soname, std::string *error) {
  // Its own symbols stay its own (RTLD_LOCAL), as a linked library's would
  // not clash with a program's either; all bound now, so that a library
  // too old for a function fails here, not in the middle of a picture.
  void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char *why = dlerror();
    *error = why ? why : "cannot be opened";
  }
  return library;
}

void *CodecFunction(void *library, const char *name, void *, std::string *error) {
  dlerror();
  void *address = dlsym(library, name);
  if (!address) {
    const char *why = dlerror();
    *error = why ? why : std::string("no function ") + name;
  }
  return address;
}
