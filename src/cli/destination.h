// Where the document goes: the checks that keep a slip on the command line
// from replacing a picture, and writing to standard output.
#ifndef TOXPS_CLI_DESTINATION_H
#define TOXPS_CLI_DESTINATION_H

#include <cstdio>
#include <string>

#include "writer/writer.h"

// False, with the reason, when `destination` is an existing picture file of
// a kind the writer takes and `force` is not set: the slip of a forgotten
// -o. "-" passes. (That it is none of the pictures the writer itself makes
// sure, for every caller.)
bool CheckNotAPicture(const std::string &destination, bool force, std::string *why);

// A warning, without "toxps: warning: ", for a destination whose name says
// it is another kind of document (out.pdf); empty for any other.
std::string NameWarning(const std::string &destination);

// Writes the document to `out` as it is made, in one pass: nothing is
// spooled. Bad input is found while the package is planned, before any byte
// goes out; a failure while writing (a picture changed since, the stream
// closed) leaves what was written, which is no document.
bool WriteToStream(const SourceList &pictures, const XpsOptions &options,
                   const XpsContext &context, FILE *out, XpsError *error);

#endif
