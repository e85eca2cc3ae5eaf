// Raw deflate data (as a ZIP entry stores it) made and undone by zlib, apart
// from the package's own encoders; no test framework, so that the fuzz
// targets take it too.
#ifndef TOXPS_TESTS_RAW_DEFLATE_H
#define TOXPS_TESTS_RAW_DEFLATE_H

#include <string>

// Raw deflate data inflated; "<error>" when zlib refuses it or it does not
// end exactly where the stream ends.
std::string RawInflated(const std::string &data);
// Bytes deflated raw by zlib at its best, as an entry may store them;
// "<error>" when zlib refuses, which no entry's data reads back as.
std::string RawDeflated(const std::string &text);

#endif
