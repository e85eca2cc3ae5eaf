// The XPS writer as the script binding sees it.
#ifndef TOXPS_XPS_H
#define TOXPS_XPS_H

#include <deque>
#include <string>

// Source file names (UTF-8 expected) in the order the script gave them.
typedef std::deque<std::string> SourceList;

// Writes one XPS document with a page per JPEG source to `destination`.
// True only when the whole package is in place; on false the destination is
// as it was and one line on standard error says what failed. May throw
// std::bad_alloc or ConversionError.
bool WriteXpsPackage(std::string destination, SourceList sources);

#endif
