// The pictures' bytes, read ahead of the ZIP writer by helper threads, in
// the order the archive copies them. While the writer copies a picture, the
// next blocks are already being read: the system's copy from the
// page cache and the opening of each file leave the writer's path.
//
// A page's part is its extents in order (pictures/picture_part.h): ranges of
// its file and bytes made in memory; a page without a part is its whole
// file. Each file is opened once, and read forward (sought only where a
// range does not follow the one before). What is copied must be what the
// plan saw: a file of the planned size (a range that reaches past its end,
// or one that ends where it ended, and it goes on, fails), and a part that
// starts as the planned format does; a file cut short, grown or replaced
// since fails at its page. A file is compared with the plan as it is opened
// (its size, and its own signature where the part is not simply the file),
// so that ranges that reach neither its start nor its end are never
// copied from another file.
#ifndef TOXPS_PACKAGE_PICTURE_FEED_H
#define TOXPS_PACKAGE_PICTURE_FEED_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "xps/plan.h"
#include "xps/thread_budget.h"

struct FeedFailure {
  enum Change { kNone, kShorter, kLonger, kOtherKind, kOtherBytes, kCopiedOther };
  // The step that failed; kChanged: the file is not as planned.
  enum Cause { kNoCause, kOpen, kRead, kMemory, kChanged, kInternal };
  Cause cause = kNoCause;
  platform::Error system;  // the system's reason, when it gave one
  Change change = kNone;   // how the file differs from the plan (cause kChanged)
  uint64_t found = 0;      // kShorter: the file's bytes there were
  std::string reason;      // a reason of its own (a decoded picture's), else told by the above

  // The reason, in a few words.
  std::string Reason(const PlannedPage &page) const;
};

class PictureFeed {
 public:
  // Reads `pages`' parts in their order on up to `threads` helpers (as
  // XpsContext::threads: negative as many as pay off), passing over those
  // whose entry in `storedAs` (PackagePlan::storedAs, may be null or empty)
  // is another: the archive holds no part of their own. Both must outlive
  // the feed. May throw std::bad_alloc.
  // The parts of the pictures in `shared` (PackagePlan::sharedHashes, may
  // be null) are hashed as they are read, and fail at their last bytes when
  // they are not the bytes the plan found other files to hold.
  PictureFeed(const std::vector<PlannedPage> &pages, int threads,
              const std::vector<uint32_t> *storedAs = nullptr,
              const std::vector<PackagePlan::SharedHash> *shared = nullptr);
  // The same on the budget's read-ahead lanes and decoders.
  PictureFeed(const std::vector<PlannedPage> &pages, const ThreadBudget &budget,
              const std::vector<uint32_t> *storedAs = nullptr,
              const std::vector<PackagePlan::SharedHash> *shared = nullptr);
  ~PictureFeed();  // stops the helpers and waits for them
  PictureFeed(const PictureFeed &) = delete;
  PictureFeed &operator=(const PictureFeed &) = delete;

  // Up to `max` next bytes of pages[page]'s part into `out`: how many, 0 at
  // its end, -1 on failure. Pages are asked for in order; what is left of an
  // earlier page is passed over. The first call starts the reading.
  long long Read(size_t page, void *out, size_t max, FeedFailure *failure);
  // The size and CRC of pages[page]'s part, which the archive writes before
  // its bytes: for a part read from a file once it is read ahead (waiting
  // for it), for one made by decoding once it is made. False on failure.
  // Asked for a page before its bytes, in the same order.
  bool Facts(size_t page, uint64_t *size, uint32_t *crc, FeedFailure *failure);
  // As Read, without the copy: `*data` points at the bytes, valid until the
  // next call.
  long long View(size_t page, const unsigned char **data, size_t max, FeedFailure *failure);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#endif
