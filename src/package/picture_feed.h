// The pictures' bytes, read ahead of libzip on threads of their own, in the
// order the archive copies them. While libzip computes a picture's CRC and
// writes it, the next blocks are already being read: the system's copy from
// the page cache and the opening of each file leave the writer's path.
#ifndef TOXPS_PACKAGE_PICTURE_FEED_H
#define TOXPS_PACKAGE_PICTURE_FEED_H

#include <cstddef>
#include <memory>
#include <vector>

#include "xps/plan.h"

struct FeedFailure {
  int zipError = 0;     // libzip's code: ZIP_ER_OPEN, ZIP_ER_READ, ZIP_ER_MEMORY
  int systemError = 0;  // the system's, with it
};

class PictureFeed {
 public:
  // Reads `pages`' files in their order; they must outlive the feed.
  explicit PictureFeed(const std::vector<PlannedPage> &pages);
  ~PictureFeed();  // stops the readers and waits for them
  PictureFeed(const PictureFeed &) = delete;
  PictureFeed &operator=(const PictureFeed &) = delete;

  // Up to `max` next bytes of pages[page]'s file into `out`: how many, 0 at
  // its end, -1 on failure. Pages are asked for in order; what is left of an
  // earlier page is passed over. The first call starts the reader threads
  // when there is more than one picture; a lane without one (none to be had,
  // or a single picture) reads its blocks here, as they are needed.
  long long Read(size_t page, void *out, size_t max, FeedFailure *failure);

 private:
  class Lane;
  std::vector<std::unique_ptr<Lane>> lanes_;  // page i is read by lane i % lanes
  bool threaded_;  // more than one picture: worth a thread a lane
  bool started_ = false;
};

#endif
