// What the host needs of the platform: loading the plug-in, its arguments.
#ifndef TOXPS_HOST_LIBRARY_H
#define TOXPS_HOST_LIBRARY_H

#include <string>

// The plug-in file beside the running program.
std::string PluginBesideHost();
// A loaded library, or null; LibraryError() then says why.
void *OpenLibrary(const char *path);
void *FindSymbol(void *library, const char *name);
std::string LibraryError();

// The program's arguments as UTF-8, whatever the platform hands main.
char **Utf8Arguments(int argc, char **argv);

#endif
