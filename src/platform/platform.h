// The few operating-system services the exporter needs, behind one interface.
// Paths are UTF-16 (the wide form) for the file-system calls; the narrow code
// page is whatever the platform uses for fopen-style names (UTF-8 on POSIX).
#ifndef TOXPS_PLATFORM_H
#define TOXPS_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

typedef std::u16string WideString;

namespace platform {

const uint32_t kErrorInsufficientBuffer = 122;

// The error code of the last failed call of this layer on this thread.
uint32_t LastError();
// One line of text for an error code, no line end.
std::string ErrorText(uint32_t code);

// Code-page conversions. `count` is the input length in its own units with
// the terminator included. They return the units written (terminator
// included), or with out == nullptr the units needed; 0 on failure, with
// LastError() telling why (kErrorInsufficientBuffer when `capacity` is short).
// Neither refuses a text: what cannot be represented becomes a replacement.
int WideToMultiByte(const char16_t *in, int count, char *out, int capacity);
int MultiByteToWide(const char *in, int count, char16_t *out, int capacity);

// a * b / c with a 64-bit intermediate, rounded half away from zero;
// -1 when c is 0 or the result does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The user's temporary folder, ending with a path separator.
bool TempFolder(WideString &folder);
// Makes a new directory under `folder` that only the current user may enter,
// named `prefix` plus a unique part, and gives its path with a trailing
// separator.
bool MakePrivateDir(const WideString &folder, const char16_t *prefix, WideString &dir);
// Removes the files directly inside `dir` (made by MakePrivateDir), then it.
bool RemovePrivateDir(const WideString &dir);
// Creates an empty file under a new unique name `prefix`XXXX in `folder`.
bool ReserveTempName(const WideString &folder, const char16_t *prefix, WideString &name);
bool RemoveFile(const WideString &path);
// Replaces `to` by `from` so that `to` is at every moment either its old
// content or the whole new one; works across file systems.
bool MoveFileReplace(const WideString &from, const WideString &to);

// Opens a file for binary reading by its UTF-8 name, the name every file of
// any name has (a narrow code page cannot name them all on every platform).
FILE *OpenForReading(const char *utf8Path);

// Fixed blocks of the global heap shared by the host and the plug-in.
void *GlobalAllocFixed(size_t bytes);
void GlobalFree(void *block);

}  // namespace platform

#endif
