// Writing the archive in large blocks; see archive_output.h.
#include "package/archive_output.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

std::string WriteReason(int code) { return std::strerror(code); }

}  // namespace

ArchiveOutput::~ArchiveOutput() {
  if (fd_ >= 0) platform::CloseWritten(fd_);
}

bool ArchiveOutput::OpenUnnamed(const std::string &folder) {
  std::string reason;
  if (platform::OpenUnnamed(folder, &fd_) != 0) return false;
  unnamed_ = true;
  if (Start(&reason)) return true;
  platform::CloseWritten(fd_);
  fd_ = -1;
  return false;
}

bool ArchiveOutput::Open(const std::string &path, std::string *reason) {
  int failed = platform::OpenForWriting(path, &fd_);
  if (failed) return *reason = WriteReason(failed), false;
  return Start(reason);
}

// Allocated ahead, 57 MB of windows went out in 7.5 ms rather than 11.0
// (ext4): each block is no longer reserved, and its delayed extent
// recorded, as its write comes. Set Dm took 0.82 of the time; sets B and D,
// whose writing waits on the opening of their files, 1.05 (synced 1.0).
void ArchiveOutput::Reserve(uint64_t bytes) { platform::ReserveWritten(fd_, bytes); }

// Windows written in turn by the caller, each once full: a writer thread
// with windows of its own cost more than it gained on every set measured
// (its hand-offs and wake-ups against one copy of 256 KB; under a loaded
// box most), and each window, written whole at an offset of its size,
// lands in the page cache as few large folios.
bool ArchiveOutput::Start(std::string *reason) {
  window_.reset(new (std::nothrow) unsigned char[kWindowSize]);
  if (!window_) return *reason = "out of memory", false;
  return true;
}

// The full window goes out.
bool ArchiveOutput::Flush(std::string *reason) {
  if (used_ == 0) return true;
  int failed = platform::WriteAt(fd_, start_, window_.get(), used_);
  if (failed) return *reason = WriteReason(failed), false;
  start_ += used_;
  used_ = 0;
  return true;
}

bool ArchiveOutput::Write(const void *data, size_t n, std::string *reason) {
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  while (n > 0) {
    if (used_ == kWindowSize && !Flush(reason)) return false;
    size_t now = std::min(n, kWindowSize - used_);
    std::memcpy(window_.get() + used_, bytes, now);
    used_ += now, bytes += now, n -= now;
    size_ += now;
  }
  return true;
}

bool ArchiveOutput::Finish(std::string *reason) {
  bool written = Flush(reason);
  window_.reset();
  if (!written) return false;
  int failed = platform::SyncWritten(fd_);  // by the descriptor that may write
  if (unnamed_) return failed == 0 || (*reason = WriteReason(failed), false);
  int closed = platform::CloseWritten(fd_);
  fd_ = -1;
  if (!failed) failed = closed;  // a late report of a lost write
  if (failed) return *reason = WriteReason(failed), false;
  return true;
}
