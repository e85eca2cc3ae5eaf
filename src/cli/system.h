// What toxps needs of the system beyond the writer's platform layer: the
// standard streams and terminals. One variant per system (system_posix.cpp,
// system_windows.cpp), picked by CMake.
#ifndef TOXPS_CLI_SYSTEM_H
#define TOXPS_CLI_SYSTEM_H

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
bool NamesStandardOutput(const std::string &path);

// Sets `stream` to pass bytes unchanged (no line ends made into CR LF);
// false when it cannot.
bool MakeBinary(FILE *stream);

// When `stream` is a pipe, asks for its buffer as large as a user may make
// it (Linux: /proc/sys/fs/pipe-max-size): the document's writes then wait on
// its reader a sixteenth as often. Nothing changes where that cannot be.
void WidenPipe(FILE *stream);

// Writes all `n` bytes to `stream` past any buffer of its own (anything it
// holds already must have been flushed); false with errno set when they
// cannot all go. The C library's stdout buffer on a pipe is 4 KB, so going
// through it cuts each large write in two system calls.
bool WriteThrough(FILE *stream, const void *data, size_t n);

#endif
