// The archive's file: the package's bytes gathered into large blocks and
// written in order, on the caller's thread.
#ifndef TOXPS_PACKAGE_ARCHIVE_OUTPUT_H
#define TOXPS_PACKAGE_ARCHIVE_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "package/package_sink.h"

// The writer hands on headers of a few dozen bytes and data in pieces of
// any size: gathered into windows of this size they go out in few system
// calls, as cat's own.
const size_t kWindowSize = size_t(256) << 10;

class ArchiveOutput : public PackageSink {
 public:
  ArchiveOutput() = default;
  ~ArchiveOutput() override;  // closes the file, written or not
  ArchiveOutput(const ArchiveOutput &) = delete;
  ArchiveOutput &operator=(const ArchiveOutput &) = delete;

  // Makes the file at `path` afresh (a name reserved in a private folder);
  // false with `reason`.
  bool Open(const std::string &path, std::string *reason);
  // Makes an unnamed file in `folder` (platform::OpenUnnamed), which Finish
  // syncs and leaves open for the caller to name; false where there is none.
  bool OpenUnnamed(const std::string &folder);
  // The archive will be at least `bytes` long: room for them is asked for
  // at once (platform::ReserveWritten). After Open, before any Write.
  void Reserve(uint64_t bytes);
  // The unnamed file, synced, once Finish is done; -1 before.
  int Unnamed() const { return unnamed_ && !window_ ? fd_ : -1; }
  bool Write(const void *data, size_t n, std::string *reason) override;
  // Writes what is left and syncs the file by the descriptor that wrote it,
  // so that its name may replace a document's; then closes it.
  bool Finish(std::string *reason) override;

  uint64_t Size() const { return size_; }

 private:
  bool Start(std::string *reason);
  bool Flush(std::string *reason);

  int fd_ = -1;
  bool unnamed_ = false;  // kept open by Finish
  std::unique_ptr<unsigned char[]> window_;
  size_t used_ = 0;         // bytes in the window
  uint64_t start_ = 0;      // archive offset of window_[0]
  uint64_t size_ = 0;       // bytes taken so far
};

#endif
