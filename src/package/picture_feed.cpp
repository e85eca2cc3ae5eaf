// The pictures read ahead of libzip; see picture_feed.h.
#include "package/picture_feed.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <zip.h>

#include "platform/platform.h"

namespace {

// Eight blocks of 128 KB in all, shared out among the lanes: reads the size
// cat makes, and as much memory as one large read block. A block holds the
// whole of as many small files as fit, so that a reader is woken once for
// dozens of them rather than for each.
const size_t kBlockSize = size_t(128) << 10;
const size_t kAllBlocks = 8;
const size_t kMostPieces = 64;
// Opening small files is most of their cost, so several of them are opened
// and read at once: four lanes, also on two cores, where they still gain a
// fifth on set C's small files; more gain nothing measurable. Large files
// (fewer than four to a block) gain more from one lane far ahead.
const size_t kSmallFileLanes = 4;

size_t LaneCount(const std::vector<PlannedPage> &pages) {
  uint64_t bytes = 0;
  for (const PlannedPage &page : pages) bytes += page.size;
  if (pages.empty() || bytes / pages.size() >= kBlockSize / 4) return 1;
  return std::min(pages.size(), kSmallFileLanes);
}

}  // namespace

// The pages first, first + stride, ...: a ring of blocks filled by the lane's
// reader (its thread, or the consumer itself without one) and emptied by the
// consumer, which is libzip.
class PictureFeed::Lane {
 public:
  Lane(const std::vector<PlannedPage> &pages, size_t first, size_t stride)
      : pages_(pages), next_(first), stride_(stride), blocks_(kAllBlocks / stride) {}
  ~Lane() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    writable_.notify_all();
    if (reader_.joinable()) reader_.join();
    if (file_) std::fclose(file_);
  }
  Lane(const Lane &) = delete;
  Lane &operator=(const Lane &) = delete;

  void Start() { threaded_ = platform::StartWorker(&reader_, Run, this); }
  long long Read(size_t page, void *out, size_t max, FeedFailure *failure);

 private:
  // Bytes of one file: all of it, or a part that fills the rest of a block.
  struct Piece {
    size_t page, offset, size;
    bool last;  // the file's end follows these bytes
    bool failed;
    FeedFailure failure;
  };
  struct Block {
    std::unique_ptr<unsigned char[]> data;  // made on first use
    Piece pieces[kMostPieces];
    size_t count = 0;
  };

  static void Run(void *lane) { static_cast<Lane *>(lane)->Produce(); }
  bool FillOne(Block *block);
  bool ReadPiece(Block *block, size_t *used);
  void Produce();
  bool Take();
  void Release();

  const std::vector<PlannedPage> &pages_;
  // The reader's alone.
  size_t next_;           // the page whose file is read or opened next
  const size_t stride_;
  FILE *file_ = nullptr;  // pages_[next_]'s, while open
  bool ended_ = false;    // all read, or a failure handed on

  std::vector<Block> blocks_;  // filled from head_ + filled_, emptied from head_
  std::mutex lock_;
  std::condition_variable readable_, writable_;
  size_t head_ = 0, filled_ = 0;
  bool producerDone_ = false, stop_ = false;
  bool consumerWaits_ = false, producerWaits_ = false;
  bool threaded_ = false;
  std::thread reader_;

  // The consumer's alone: where in blocks_[head_] it is.
  bool holding_ = false;
  size_t piece_ = 0, used_ = 0;
};

// The next piece of the current file into the block at *used, opening the
// file first when it is the next page's; false when the block is done with.
// A failure is handed on as a piece of its own, and ends the lane.
bool PictureFeed::Lane::ReadPiece(Block *b, size_t *used) {
  if (ended_ || b->count == kMostPieces || *used == kBlockSize) return false;
  if (!file_ && next_ >= pages_.size()) return ended_ = true, false;
  // A file starts in a block with room for all of it (and the look past
  // its end), unless the block is empty.
  if (!file_ && b->count > 0 && pages_[next_].size >= kBlockSize - *used) return false;
  Piece &p = b->pieces[b->count++];
  p = Piece{next_, *used, 0, false, false, FeedFailure{}};
  auto fail = [&](int zipError, int systemError) {
    p.failed = true;
    p.failure = FeedFailure{zipError, systemError};
    ended_ = true;
    return false;
  };
  if (!file_) {
    file_ = platform::OpenForReading(pages_[next_].source.c_str());
    if (!file_) return fail(ZIP_ER_OPEN, int(platform::LastError().code));
    std::setvbuf(file_, nullptr, _IONBF, 0);  // the block is the buffer
  }
  if (!b->data) b->data.reset(new (std::nothrow) unsigned char[kBlockSize]);
  if (!b->data) return fail(ZIP_ER_MEMORY, 0);
  size_t room = kBlockSize - *used;
  p.size = std::fread(b->data.get() + *used, 1, room, file_);
  if (std::ferror(file_)) return fail(ZIP_ER_READ, errno);
  *used += p.size;
  p.last = p.size < room;  // fread met the end: no need to ask again
  if (!p.last) return false;  // the block is full; the file goes on in the next
  std::fclose(file_);
  file_ = nullptr;
  next_ += stride_;
  return true;
}

bool PictureFeed::Lane::FillOne(Block *b) {
  b->count = 0;
  size_t used = 0;
  while (ReadPiece(b, &used)) {
  }
  return b->count > 0;
}

// The reader thread: fills free blocks, outside the lock, until its pages are
// read, one has failed, or the lane is stopped.
void PictureFeed::Lane::Produce() {
  for (;;) {
    Block *b;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (filled_ == blocks_.size() && !stop_) {  // woken once half the ring is free
        producerWaits_ = true;
        writable_.wait(hold, [this] { return stop_ || filled_ <= blocks_.size() / 2; });
        producerWaits_ = false;
      }
      if (stop_) break;
      b = &blocks_[(head_ + filled_) % blocks_.size()];  // the consumer's releases leave it where it is
    }
    bool more = FillOne(b);
    std::lock_guard<std::mutex> hold(lock_);
    if (!more) break;
    filled_++;
    if (consumerWaits_) readable_.notify_one();
  }
  std::lock_guard<std::mutex> hold(lock_);
  producerDone_ = true;
  if (consumerWaits_) readable_.notify_one();
}

bool PictureFeed::Lane::Take() {
  std::unique_lock<std::mutex> hold(lock_);
  if (!threaded_) {
    if (!FillOne(&blocks_[head_])) return false;
    filled_ = 1;
  } else {
    while (filled_ == 0 && !producerDone_) {
      consumerWaits_ = true;
      readable_.wait(hold);
      consumerWaits_ = false;
    }
    if (filled_ == 0) return false;
  }
  holding_ = true;
  piece_ = used_ = 0;
  return true;
}

void PictureFeed::Lane::Release() {
  std::lock_guard<std::mutex> hold(lock_);
  head_ = (head_ + 1) % blocks_.size();
  filled_--;
  holding_ = false;
  if (producerWaits_ && filled_ <= blocks_.size() / 2) writable_.notify_one();
}

long long PictureFeed::Lane::Read(size_t page, void *out, size_t max, FeedFailure *failure) {
  for (;;) {
    if (!holding_ && !Take()) break;
    const Block &b = blocks_[head_];
    if (piece_ == b.count) {
      Release();
      continue;
    }
    const Piece &p = b.pieces[piece_];
    if (p.page < page && !p.failed) {  // the rest of a picture libzip stopped reading
      piece_++, used_ = 0;
      continue;
    }
    if (p.page != page) break;
    if (p.failed) return *failure = p.failure, -1;
    if (used_ < p.size) {
      size_t n = std::min(max, p.size - used_);
      std::memcpy(out, b.data.get() + p.offset + used_, n);
      used_ += n;
      return (long long)n;
    }
    if (p.last) return 0;
    piece_++, used_ = 0;  // the file goes on in the next block
  }
  *failure = FeedFailure{ZIP_ER_INTERNAL, 0};  // asked out of the archive's order
  return -1;
}

PictureFeed::PictureFeed(const std::vector<PlannedPage> &pages) : threaded_(pages.size() > 1) {
  size_t lanes = LaneCount(pages);
  lanes_.reserve(lanes);  // so that no Lane is left unowned by a throw
  for (size_t i = 0; i < lanes; i++) lanes_.push_back(std::unique_ptr<Lane>(new Lane(pages, i, lanes)));
}

PictureFeed::~PictureFeed() = default;

long long PictureFeed::Read(size_t page, void *out, size_t max, FeedFailure *failure) {
  if (!started_) {
    started_ = true;
    if (threaded_)
      for (auto &lane : lanes_) lane->Start();
  }
  return lanes_[page % lanes_.size()]->Read(page, out, max, failure);
}
