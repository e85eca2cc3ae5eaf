// The decoding libraries linked into the program (codec_library.h): the
// Windows build's static archives. Nothing is opened; the table holds the
// functions the linker bound.
#include "pictures/codec_library.h"

void *OpenCodecLibrary(const char *soname, std::string *) { return const_cast<char *>(soname); }

void *CodecFunction(void *, const char *name, void *linked, std::string *error) {
  if (!linked) *error = std::string("no function ") + name + " linked";
  return linked;
}
