// What toxps needs of the system beyond the writer's platform layer: the
// standard streams, terminals, and files by their UTF-8 names. One variant
// per system (system_posix.cpp, system_windows.cpp), picked by CMake.
#ifndef TOXPS_CLI_SYSTEM_H
#define TOXPS_CLI_SYSTEM_H

#include <cstdint>
#include <cstdio>
#include <string>

// Readies the standard streams before anything is opened: a closed one must
// not be taken by a file the program opens (and a message or the document
// written into that file), and a write to a closed pipe must fail as a write
// rather than end the program. True when standard output is open.
bool PrepareStandardStreams();

// Whether `stream` is a terminal, where a line can be redrawn and a document
// is no use.
bool IsTerminal(FILE *stream);

// Whether `utf8Path` names what standard output is, and that is no regular
// file (a pipe, a terminal): then `-o /dev/stdout` means `-o -`, whose
// stream no name can be moved over.
bool NamesStandardOutput(const std::string &utf8Path);

// Sets `stream` to pass bytes unchanged (no line ends made into CR LF);
// false when it cannot.
bool MakeBinary(FILE *stream);

// What tells one file from another whatever name reaches it.
struct FileIdentity {
  uint64_t volume = 0, file = 0;
  bool regular = false;  // a plain file, not a folder or device
};
inline bool SameFile(const FileIdentity &a, const FileIdentity &b) {
  return a.volume == b.volume && a.file == b.file;
}
// False when nothing can be found at `utf8Path`.
bool IdentifyFile(const std::string &utf8Path, FileIdentity *identity);

// Opens a file of any kind, a pipe too, for binary reading by its UTF-8
// name; null with errno set when it cannot.
FILE *OpenAnyForReading(const std::string &utf8Path);

#endif
