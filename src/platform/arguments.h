// The program's arguments as UTF-8, the form every name takes inside the
// project, whatever the system hands main. A part of its own so that only
// the programs link it (on Windows it takes SHELL32).
#ifndef TOXPS_PLATFORM_ARGUMENTS_H
#define TOXPS_PLATFORM_ARGUMENTS_H

namespace platform {

// argv itself on POSIX, where names are bytes; on Windows the wide command
// line in UTF-8, since main's narrow arguments are in the ANSI code page,
// which cannot name every file; a lone surrogate stays ill-formed there
// (utf::EncodeKeepingLoneSurrogates), to be refused as ill-formed bytes
// are on POSIX. The result lives as long as the process.
char **Utf8Arguments(int argc, char **argv);

}  // namespace platform

#endif
