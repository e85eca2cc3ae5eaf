// The parts made by decoding (pictures/decoded_part.h), made ahead of the
// ZIP writer in the archive's order: several pages at once on helpers, each
// held until the writer has copied it, so that memory follows the pictures
// being made, not the page count. A part's size is known only once it is
// made: the archive asks for it (and its CRC) just before the part's local
// header is due, and waits for it then.
#ifndef TOXPS_PACKAGE_MADE_PICTURES_H
#define TOXPS_PACKAGE_MADE_PICTURES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xps/plan.h"

struct FeedFailure;  // package/picture_feed.h

// Whether a page's part is made by decoding.
inline bool IsDecoded(const PlannedPage &page) { return IsDecodedPage(page); }

class MadePictures {
 public:
  // The decoded pages of `pages` (those whose entry in `storedAs`, may be
  // null or empty, is their own), made on up to `decoders` helpers (the
  // budget's, xps/thread_budget.h; 0 on the caller's thread as each is
  // asked for). Both must outlive it. May throw std::bad_alloc.
  MadePictures(const std::vector<PlannedPage> &pages, size_t decoders,
               const std::vector<uint32_t> *storedAs);
  ~MadePictures();
  MadePictures(const MadePictures &) = delete;
  MadePictures &operator=(const MadePictures &) = delete;

  // The made bytes of decoded page `page`, once made; null on failure, with
  // *failure set. Pages are asked for in order, each as often as needed; the
  // one asked for stays held until a later one is.
  // With `crc`, also the part's CRC, summed where it was made.
  const std::string *Part(size_t page, FeedFailure *failure, uint32_t *crc = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#endif
