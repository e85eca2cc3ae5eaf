// The pictures of --from-file: one name per line, from a file or standard
// input, so that a list longer than any command line can be converted.
#ifndef TOXPS_CLI_PICTURE_LIST_H
#define TOXPS_CLI_PICTURE_LIST_H

#include <cstdio>
#include <string>

#include "xps/xps.h"

enum class ListResult {
  kRead,        // at least one name
  kUnreadable,  // the file could not be opened or read
  kBad,         // read, but names no picture or holds a zero byte
};

// Reads the list `name` ("-" is `input`). A line ends with LF, a CR before
// it is dropped, and empty lines are skipped; anything else on a line,
// spaces included, is part of the name. `why` is one line when not kRead.
ListResult ReadPictureList(const std::string &name, FILE *input, SourceList *pictures,
                           std::string *why);

#endif
