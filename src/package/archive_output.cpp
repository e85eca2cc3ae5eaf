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

// Windows in all: one being filled, the rest queued or being written; and
// the writes handed on at most, header rewrites among them.
const size_t kWindows = 4;
const size_t kQueued = 16;

// Writes bytes that lie before the window, a block too large for it, or the
// window; a failure is libzip's write error with the system's reason.
// `error` is the output's, or the writer thread's own while it runs.
bool WriteOut(ArchiveOutput &o, zip_uint64_t offset, const unsigned char *data, size_t n,
              zip_error_t *error) {
  int failed = platform::WriteAt(o.fd, offset, data, n);
  if (failed) zip_error_set(error, ZIP_ER_WRITE, failed);
  return failed == 0;
}

struct WriteJob {
  zip_uint64_t offset = 0;
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;
  bool window = false;  // goes back to the free windows once written
};

}  // namespace

// The writer thread and what it has to write, in the order handed on: a
// header rewritten after its window was handed on lands after that window.
// The file is the writer's alone while it runs; the rest is the caller's.
struct WriteQueue {
  explicit WriteQueue(ArchiveOutput *o)
      : output(o), jobs(kQueued), work(1, kQueued, [this](uint64_t item) { return Write(item); }) {
    zip_error_init(&error);
  }
  ~WriteQueue() {
    work.Stop();
    zip_error_fini(&error);
  }

  bool Write(uint64_t item) {
    WriteJob &job = jobs[item % kQueued];
    return WriteOut(*output, job.offset, job.data.get(), job.size, &error);
  }
  // Waits for the oldest write; its window is free again.
  void RetireOne() {
    WriteJob &job = jobs[work.Retired() % kQueued];
    failed = !work.Retire() || failed;
    if (job.window) free.push_back(std::move(job.data));  // room reserved: no throw
    job.data.reset();
  }

  ArchiveOutput *output;
  std::vector<WriteJob> jobs;  // the work's items
  std::vector<std::unique_ptr<unsigned char[]>> free;  // windows to fill
  bool failed = false;  // a write failed: error says why
  zip_error_t error;    // the writer's, set before its write is retired as failed
  platform::Work work;  // last: stopped before the rest goes
};

namespace {

// A thread and the windows for it when they are to be had; else the blocks
// are written here, as they come. Nothing may be thrown into libzip.
void StartQueue(ArchiveOutput &o) {
  std::unique_ptr<WriteQueue> q;
  try {
    q.reset(new WriteQueue(&o));
    q->free.reserve(kWindows);
    for (size_t i = 1; i < kWindows; i++) q->free.emplace_back(new unsigned char[kWindowSize]);
  } catch (const std::bad_alloc &) {
    return;
  }
  if (q->work.Lanes() > 0) o.queue = q.release();
}

// Ends the thread; what is queued and not yet written is dropped.
void StopQueue(ArchiveOutput &o) {
  delete o.queue;
  o.queue = nullptr;
}

// The writer's failure made the output's: false.
bool Failed(ArchiveOutput &o) {
  zip_error_set(&o.error, zip_error_code_zip(&o.queue->error), zip_error_code_system(&o.queue->error));
  return false;
}

// Waits until everything handed on is written; false when a write failed.
bool Drain(ArchiveOutput &o) {
  if (!o.queue) return true;
  while (o.queue->work.Retired() < o.queue->work.Added()) o.queue->RetireOne();
  return !o.queue->failed || Failed(o);
}

bool Enqueue(ArchiveOutput &o, WriteJob job) {
  WriteQueue &q = *o.queue;
  while (q.work.Added() - q.work.Retired() == kQueued) q.RetireOne();
  if (q.failed) return Failed(o);
  q.jobs[q.work.Added() % kQueued] = std::move(job);
  if (!q.work.Add(0)) {  // an earlier write has failed
    q.RetireOne();
    return Failed(o);
  }
  return true;
}

// Bytes outside the window: handed on as a copy of their own.
bool PutAt(ArchiveOutput &o, zip_uint64_t offset, const unsigned char *data, size_t n) {
  if (!o.queue) return WriteOut(o, offset, data, n, &o.error);
  std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[n]);
  if (!copy) {
    zip_error_set(&o.error, ZIP_ER_MEMORY, 0);
    return false;
  }
  std::memcpy(copy.get(), data, n);
  return Enqueue(o, WriteJob{offset, std::move(copy), n, false});
}

// The full window goes to the writer, and a free one takes its place.
bool FlushWindow(ArchiveOutput &o) {
  size_t used = size_t(o.size - o.windowStart);
  if (used > 0) {
    if (!o.queue) {
      if (!WriteOut(o, o.windowStart, o.window.get(), used, &o.error)) return false;
    } else {
      if (!Enqueue(o, WriteJob{o.windowStart, std::move(o.window), used, true})) return false;
      WriteQueue &q = *o.queue;
      while (q.free.empty() && !q.failed) q.RetireOne();
      if (q.failed) return Failed(o);
      o.window = std::move(q.free.back());
      q.free.pop_back();
    }
  }
  o.windowStart = o.size;
  return true;
}

const size_t kRetry = size_t(-1);

// Places the first of `n` bytes at the position; gives how many, kRetry when
// it only made room, 0 on failure.
size_t PlaceSome(ArchiveOutput &o, const unsigned char *data, size_t n) {
  if (o.position < o.windowStart) {  // a rewrite of bytes already handed on
    size_t before = size_t(std::min<zip_uint64_t>(n, o.windowStart - o.position));
    return PutAt(o, o.position, data, before) ? before : 0;
  }
  size_t offset = size_t(o.position - o.windowStart);
  if (offset + n <= kWindowSize) {
    std::memcpy(o.window.get() + offset, data, n);
    o.size = std::max(o.size, o.position + n);
    return n;
  }
  if (o.size > o.windowStart) return FlushWindow(o) ? kRetry : 0;
  if (!PutAt(o, o.position, data, n)) return 0;  // larger than the empty window
  o.size = o.windowStart = o.position + n;
  return n;
}

// libzip writes the fixed part of every header in one piece: 30 bytes of a
// local header, time and date at 10; 46 of a central one, at 12. The first
// local header, at the archive's start, shows what libzip made of the time,
// and a piece of that shape holding those four bytes is a header. Other
// data written in one piece of that size, signature and time is past belief.
const size_t kLocalHeader = 30, kCentralHeader = 46;

const unsigned char *Stamped(ArchiveOutput &o, const unsigned char *data, size_t n,
                             unsigned char *copy) {
  if (!o.stamp) return data;
  size_t at = n == kLocalHeader && std::memcmp(data, "PK\3\4", 4) == 0     ? 10
              : n == kCentralHeader && std::memcmp(data, "PK\1\2", 4) == 0 ? 12
                                                                            : 0;
  if (at == 0) return data;
  if (o.position == 0 && at == 10) {
    std::memcpy(o.libzipStamp, data + at, 4);
    o.learned = true;
  }
  if (!o.learned || std::memcmp(data + at, o.libzipStamp, 4) != 0) return data;
  std::memcpy(copy, data, n);
  const unsigned char stamp[4] = {uint8_t(o.dosTime), uint8_t(o.dosTime >> 8), uint8_t(o.dosDate),
                                  uint8_t(o.dosDate >> 8)};
  std::memcpy(copy + at, stamp, 4);
  return copy;
}

zip_int64_t Write(ArchiveOutput &o, const void *data, zip_uint64_t n) {
  unsigned char header[kCentralHeader];
  const unsigned char *bytes = Stamped(o, static_cast<const unsigned char *>(data), size_t(n), header);
  size_t left = size_t(n);
  while (left > 0) {
    size_t placed = PlaceSome(o, bytes, left);
    if (placed == 0) return -1;
    if (placed == kRetry) continue;
    bytes += placed;
    left -= placed;
    o.position += placed;
  }
  return zip_int64_t(n);
}

zip_int64_t BeginWrite(ArchiveOutput &o) {
  o.window.reset(new (std::nothrow) unsigned char[kWindowSize]);
  if (!o.window) {
    zip_error_set(&o.error, ZIP_ER_MEMORY, 0);
    return -1;
  }
  int failed = platform::OpenForWriting(o.path, &o.fd);
  if (failed) {
    zip_error_set(&o.error, ZIP_ER_OPEN, failed);
    return -1;
  }
  if (o.threaded && !o.queue) StartQueue(o);
  o.windowStart = o.size = o.position = 0;
  o.learned = false;
  return 0;
}

void CloseFile(ArchiveOutput &o) {
  if (o.fd >= 0) platform::CloseWritten(o.fd);
  o.fd = -1;
}

// The whole archive is written: synced before it is closed, so that its
// name may replace a document's.
zip_int64_t CommitWrite(ArchiveOutput &o) {
  bool written = FlushWindow(o) && Drain(o);
  StopQueue(o);
  o.window.reset();
  int failed = written ? platform::SyncWritten(o.fd) : 0;  // by the descriptor that may write
  int closed = written ? platform::CloseWritten(o.fd) : 0;
  if (!failed) failed = closed;
  o.fd = -1;
  if (failed) zip_error_set(&o.error, ZIP_ER_WRITE, failed);  // a late report of a lost write
  return written && !failed ? 0 : -1;
}

zip_int64_t RollbackWrite(ArchiveOutput &o) {
  StopQueue(o);
  o.window.reset();
  CloseFile(o);
  return 0;
}

zip_int64_t SeekWrite(ArchiveOutput &o, void *data, zip_uint64_t length) {
  zip_int64_t offset = zip_source_seek_compute_offset(o.position, o.size, data, length, &o.error);
  if (offset < 0) return -1;
  o.position = zip_uint64_t(offset);
  return 0;
}

// libzip asks about the archive to read before it makes a new one: there is
// none (the one answer that makes it start empty).
zip_int64_t Stat(ArchiveOutput &o) {
  zip_error_set(&o.error, ZIP_ER_READ, ENOENT);
  return -1;
}

zip_int64_t OutputCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command) {
  ArchiveOutput &o = *static_cast<ArchiveOutput *>(state);
  switch (command) {
    case ZIP_SOURCE_BEGIN_WRITE: return BeginWrite(o);
    case ZIP_SOURCE_WRITE: return Write(o, data, length);
    case ZIP_SOURCE_SEEK_WRITE: return SeekWrite(o, data, length);
    case ZIP_SOURCE_TELL_WRITE: return zip_int64_t(o.position);
    case ZIP_SOURCE_COMMIT_WRITE: return CommitWrite(o);
    case ZIP_SOURCE_ROLLBACK_WRITE: return RollbackWrite(o);
    case ZIP_SOURCE_STAT: return Stat(o);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&o.error, data, length);
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_FREE:
      StopQueue(o);
      CloseFile(o);
      return 0;
    default:  // reading an archive, or removing an empty one: a package is new and never empty
      zip_error_set(&o.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

// Measured on set B (1,000 pictures of 107 KB) against cat: on 15
// processors the writer takes it from 1.2 to 0.97, on two from 1.14 to 1.32,
// as the reader, libzip and the writer then take turns on them.
ArchiveOutput::ArchiveOutput() : threaded(platform::UsableProcessors() >= 3) {
  zip_error_init(&error);
}

ArchiveOutput::~ArchiveOutput() {
  StopQueue(*this);
  CloseFile(*this);
  zip_error_fini(&error);
}

zip_source_t *NewOutput(ArchiveOutput &o, const std::string &path, zip_error_t *error) {
  try {
    o.path = path;
  } catch (const std::bad_alloc &) {
    zip_error_set(error, ZIP_ER_MEMORY, 0);
    return nullptr;
  }
  return zip_source_function_create(OutputCallback, &o, error);
}

