// Where a package's bytes go, in order and once each: a file, a pipe, a
// caller's function. The writer never seeks back, so any of them will do.
#ifndef TOXPS_PACKAGE_PACKAGE_SINK_H
#define TOXPS_PACKAGE_PACKAGE_SINK_H

#include <cstddef>
#include <string>

class PackageSink {
 public:
  virtual ~PackageSink() = default;
  // Takes the next `n` bytes (the sink may keep them until Finish); false
  // with `reason` (a few words, the system's own where it gave them) when
  // they cannot go out, after which nothing more is written.
  virtual bool Write(const void *data, size_t n, std::string *reason) = 0;
  // Every byte is written: whatever the sink still holds goes out.
  virtual bool Finish(std::string *reason) = 0;
};

#endif
