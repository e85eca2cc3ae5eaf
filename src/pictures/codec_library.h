// A decoding library's functions, taken as a table of pointers that a
// decoder fills the first time a picture needs them.
//
// Where the functions come from is the build's choice (CMake picks the
// variant). On POSIX systems the library is not linked: it is opened by its
// soname on the first picture of its kind (codec_library_posix.cpp), so that
// a program meeting none pays nothing for it at start; libheif brings the
// HEVC and AV1 codecs and libjxl libhwy, whose loading and constructors took
// a third of a short run. Where the libraries are static archives (the
// Windows build) they are linked as any other and the table holds the
// functions linked in (codec_library_static.cpp, TOXPS_CODECS_LINKED).
//
// A decoder lists the functions it calls once, by their own names, and the
// table's types come from the library's own header:
//
//   #define HEIF_FUNCTIONS(X) X(heif_context_alloc) X(heif_context_free)
//   TOXPS_CODEC_TABLE(HeifFunctions, HEIF_FUNCTIONS)
//   const HeifFunctions *Libheif(std::string *reason) {
//     static const CodecLibrary<HeifFunctions> library(TOXPS_HEIF_SONAME, "HEIC and AVIF");
//     return library.Open(reason);
//   }
//
// and calls lib->heif_context_alloc() on what Libheif gives.
#ifndef TOXPS_PICTURES_CODEC_LIBRARY_H
#define TOXPS_PICTURES_CODEC_LIBRARY_H

#include <string>

#include "pictures/decode_support.h"

// The variant's two services. The library `soname` (a fixed name the build
// linked against, never one from the input), opened for the process's life:
// its handle, or null with the system's reason in `error`.
void *OpenCodecLibrary(const char *soname, std::string *error);
// The function `name` of an opened library (`linked`: its address in a
// build that links it, else null): its address, or null with the reason.
void *CodecFunction(void *library, const char *name, void *linked, std::string *error);

// Fills one slot of a table; false when the function is not found.
template <class F>
bool FindCodecFunction(void *library, const char *name, void *linked, F *slot, std::string *error) {
  void *address = CodecFunction(library, name, linked, error);
  *slot = reinterpret_cast<F>(address);
  return address != nullptr;
}

#ifdef TOXPS_CODECS_LINKED
#define TOXPS_CODEC_LINKED_ADDRESS(f) reinterpret_cast<void *>(&::f)
#else
#define TOXPS_CODEC_LINKED_ADDRESS(f) nullptr
#endif
#define TOXPS_CODEC_FIELD(f) decltype(&::f) f = nullptr;
#define TOXPS_CODEC_FIND(f) &&FindCodecFunction(library, #f, TOXPS_CODEC_LINKED_ADDRESS(f), &f, error)

// A struct `Name` of one pointer per function of LIST, each of the type the
// library's header declares, named as the function; Find fills them all,
// false at the first one missing.
#define TOXPS_CODEC_TABLE(Name, LIST)                                                    \
  struct Name {                                                                          \
    LIST(TOXPS_CODEC_FIELD)                                                              \
    bool Find(void *library, std::string *error) { return true LIST(TOXPS_CODEC_FIND); } \
  };

// One library's table, filled when the object is made: as a function's
// static, once per process, by the first picture that needs it, from any
// thread (the language makes it so, with no lock once made). A failure is
// kept, so later pictures of the kind are refused alike without trying
// again.
template <class Table>
class CodecLibrary {
 public:
  // `soname`: what is opened; `pictures`: who needs it, for the reason
  // ("HEIC and AVIF").
  CodecLibrary(const char *soname, const char *pictures) {
    std::string error;
    void *library = OpenCodecLibrary(soname, &error);
    opened_ = library && table_.Find(library, &error);
    if (!opened_) {
      reason_ = std::string(pictures) + " pictures need " + soname;
      std::string why = LibraryMessage(error.c_str());
      if (!why.empty()) reason_ += ": " + why;
    }
  }
  CodecLibrary(const CodecLibrary &) = delete;
  CodecLibrary &operator=(const CodecLibrary &) = delete;

  // The table, or null with the one-line reason ("HEIC and AVIF pictures
  // need libheif.so.1: libheif.so.1: cannot open shared object file: ...").
  const Table *Open(std::string *reason) const {
    if (!opened_) {
      *reason = reason_;
      return nullptr;
    }
    return &table_;
  }

 private:
  bool opened_ = false;
  std::string reason_;
  Table table_;
};

#endif
