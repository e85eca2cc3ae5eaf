// Writing the archive in large blocks; see archive_output.h.
#include "package/archive_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/work.h"

namespace {

// Windows in all: one being filled, the rest queued or being written.
const size_t kWindows = 4;
const size_t kQueued = 16;

std::string WriteReason(int code) { return std::strerror(code); }

struct WriteJob {
  uint64_t offset = 0;
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;
  bool window = false;  // goes back to the free windows once written
};

}  // namespace

// The writer thread and what it has to write, in order. The file is the
// writer's alone while it runs; the rest is the caller's.
struct WriteQueue {
  WriteQueue(int fd) : fd(fd), jobs(kQueued), work(1, kQueued, [this](uint64_t item) { return Write(item); }) {}
  ~WriteQueue() { work.Stop(); }

  bool Write(uint64_t item) {
    WriteJob &job = jobs[item % kQueued];
    int failed = platform::WriteAt(fd, job.offset, job.data.get(), job.size);
    if (failed) code = failed;  // read by the caller once the item is retired as failed
    return failed == 0;
  }
  // Waits for the oldest write; its window is free again.
  void RetireOne() {
    WriteJob &job = jobs[work.Retired() % kQueued];
    failed = !work.Retire() || failed;
    if (job.window) free.push_back(std::move(job.data));  // room reserved: no throw
    job.data.reset();
  }

  int fd;
  std::vector<WriteJob> jobs;  // the work's items
  std::vector<std::unique_ptr<unsigned char[]>> free;  // windows to fill
  bool failed = false;  // a write failed: code says why
  int code = 0;
  platform::Work work;  // last: stopped before the rest goes
};

// Whether a thread pays is the budget's to say (xps/thread_budget.h).
ArchiveOutput::ArchiveOutput() : threaded(false) {}

ArchiveOutput::~ArchiveOutput() {
  StopQueue();
  if (fd_ >= 0) platform::CloseWritten(fd_);
}

void ArchiveOutput::StopQueue() {
  delete queue_;
  queue_ = nullptr;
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

// The window, and a thread with windows of its own when they are to be had;
// else the blocks are written here, as they come.
bool ArchiveOutput::Start(std::string *reason) {
  window_.reset(new (std::nothrow) unsigned char[kWindowSize]);
  if (!window_) return *reason = "out of memory", false;
  if (!threaded) return true;
  std::unique_ptr<WriteQueue> q;
  try {
    q.reset(new WriteQueue(fd_));
    q->free.reserve(kWindows);
    for (size_t i = 1; i < kWindows; i++) q->free.emplace_back(new unsigned char[kWindowSize]);
  } catch (const std::bad_alloc &) {
    return true;
  }
  if (q->work.Lanes() > 0) queue_ = q.release();
  return true;
}

bool ArchiveOutput::Failed(std::string *reason) {
  *reason = WriteReason(queue_->code ? queue_->code : EIO);
  return false;
}

bool ArchiveOutput::Enqueue(std::unique_ptr<unsigned char[]> data, size_t n, bool window,
                            std::string *reason) {
  WriteQueue &q = *queue_;
  while (q.work.Added() - q.work.Retired() == kQueued) q.RetireOne();
  if (q.failed) return Failed(reason);
  q.jobs[q.work.Added() % kQueued] = WriteJob{start_, std::move(data), n, window};
  if (!q.work.Add(0)) {  // an earlier write has failed
    q.RetireOne();
    return Failed(reason);
  }
  return true;
}

// The full window goes out, to the writer with a free one in its place.
bool ArchiveOutput::Flush(std::string *reason) {
  if (used_ == 0) return true;
  if (!queue_) {
    int failed = platform::WriteAt(fd_, start_, window_.get(), used_);
    if (failed) return *reason = WriteReason(failed), false;
  } else {
    if (!Enqueue(std::move(window_), used_, true, reason)) return false;
    WriteQueue &q = *queue_;
    while (q.free.empty() && !q.failed) q.RetireOne();
    if (q.failed) return Failed(reason);
    window_ = std::move(q.free.back());
    q.free.pop_back();
  }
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
  if (written && queue_) {
    while (queue_->work.Retired() < queue_->work.Added()) queue_->RetireOne();
    if (queue_->failed) written = Failed(reason);
  }
  StopQueue();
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
