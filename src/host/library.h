// What the host needs of the platform: loading the plug-in.
#ifndef TOXPS_HOST_LIBRARY_H
#define TOXPS_HOST_LIBRARY_H

#include <string>

// The folder of the running program with a trailing separator, or empty
// when it cannot be told.
std::string HostFolder();
// A loaded library, or null; LibraryError() then says why.
void *OpenLibrary(const char *path);
void *FindSymbol(void *library, const char *name);
std::string LibraryError();

#endif
