// Loading the plug-in: the platform's dynamic-library calls behind one header.
#ifndef TOXPS_HOST_LIBRARY_H
#define TOXPS_HOST_LIBRARY_H

#include <string>

// The plug-in file beside the running program.
std::string PluginBesideHost();
// A loaded library, or null; LibraryError() then says why.
void *OpenLibrary(const char *path);
void *FindSymbol(void *library, const char *name);
std::string LibraryError();

#endif
