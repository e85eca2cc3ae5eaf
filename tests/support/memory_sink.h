// A package sink that keeps what the writer gives it, for tests that read
// the archive back from memory.
#ifndef TOXPS_TESTS_MEMORY_SINK_H
#define TOXPS_TESTS_MEMORY_SINK_H

#include <string>

#include "package/package_sink.h"

struct MemorySink : PackageSink {
  std::string bytes;
  bool Write(const void *data, size_t n, std::string *) override {
    bytes.append(static_cast<const char *>(data), n);
    return true;
  }
  bool Finish(std::string *) override { return true; }
};

#endif
