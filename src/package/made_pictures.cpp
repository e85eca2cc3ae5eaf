// The decoded pages' parts, made ahead; see made_pictures.h.
#include "package/made_pictures.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <thread>


#include "package/crc32.h"
#include "package/picture_feed.h"
#include "pictures/decoded_part.h"
#include "platform/platform.h"
#include "platform/work.h"

namespace {

// The budget's decoders (xps/thread_budget.h), no more than the pictures.
size_t MakerCount(size_t pictures, size_t decoders) {
  if (pictures <= 1) return 0;
  return std::min(decoders, pictures);
}

struct Made {
  std::string bytes;
  uint32_t crc = 0;  // of bytes, summed by the maker
  bool failed = false;
  FeedFailure failure;
};

}  // namespace

struct MadePictures::Impl {
  Impl(const std::vector<PlannedPage> &p, size_t decoders, const std::vector<uint32_t> *storedAs)
      : pages(p), order(Decoded(p, storedAs)), makers(MakerCount(order.size(), decoders)),
        ring(makers + 1), work(makers, ring.size(), [this](uint64_t item) { return Make(item); }) {}
  ~Impl() { work.Stop(); }

  static std::vector<size_t> Decoded(const std::vector<PlannedPage> &pages,
                                     const std::vector<uint32_t> *storedAs) {
    std::vector<size_t> order;
    for (size_t i = 0; i < pages.size(); i++)
      if (IsDecoded(pages[i]) && (!storedAs || storedAs->empty() || (*storedAs)[i] == i)) order.push_back(i);
    return order;
  }

  bool Make(uint64_t item);
  const std::string *Part(size_t page, FeedFailure *failure, uint32_t *crc);

  const std::vector<PlannedPage> &pages;
  std::vector<size_t> order;  // the decoded pages the archive holds, in its order
  size_t makers;
  bool held = false, heldOk = false;  // the caller's: the item it holds
  uint64_t heldItem = 0;
  std::vector<Made> ring;     // item k at k % ring.size()
  platform::Work work;        // last: stopped before what its items use goes
};

bool MadePictures::Impl::Make(uint64_t item) {
  Made &m = ring[item % ring.size()];
  const PlannedPage &page = pages[order[item]];
  m.bytes.clear();
  m.failed = false;
  auto fail = [&](FeedFailure::Cause cause, FeedFailure::Change change, uint64_t found, std::string reason) {
    m.failed = true;
    m.failure = FeedFailure{cause, platform::LastError(), change, found, std::move(reason)};
    return false;
  };
  try {
    uint64_t size = 0;
    FILE *file = platform::OpenForReading(page.source, &size);
    if (!file) return fail(FeedFailure::kOpen, FeedFailure::kNone, 0, std::string());
    if (size != page.size) {
      std::fclose(file);
      return fail(FeedFailure::kChanged, size < page.size ? FeedFailure::kShorter : FeedFailure::kLonger, size,
                  std::string());
    }
    std::string why;
    bool ok = MakeDecodedPart(file, size, *page.part->decoding, &m.bytes, &why);
    std::fclose(file);
    if (!ok) {
      std::string().swap(m.bytes);
      return fail(FeedFailure::kChanged, FeedFailure::kNone, 0, why);
    }
    m.crc = Crc32(0, m.bytes.data(), m.bytes.size());
    return true;
  } catch (const std::bad_alloc &) {
    std::string().swap(m.bytes);
    return fail(FeedFailure::kMemory, FeedFailure::kNone, 0, std::string());
  }
}

const std::string *MadePictures::Impl::Part(size_t page, FeedFailure *failure, uint32_t *crc) {
  auto at = std::lower_bound(order.begin(), order.end(), page);
  uint64_t item = uint64_t(at - order.begin());
  // The one before the oldest held is gone: pages come in order.
  if (at == order.end() || *at != page || item + 1 < work.Retired()) {
    *failure = FeedFailure{FeedFailure::kInternal, platform::Error(), FeedFailure::kNone, 0, {}};
    return nullptr;
  }
  // Made ahead while `item` is held: its place in the ring is not reused.
  while (work.Added() < order.size() && work.Added() < item + ring.size()) {
    size_t lane = makers > 0 ? size_t(work.Added() % makers) : 0;
    if (!work.Add(lane)) break;
  }
  if (!held || heldItem != item) {
    bool ok = true;
    while (work.Retired() <= item) ok = work.Retire();
    held = true;
    heldItem = item;
    heldOk = ok;
  }
  const Made &m = ring[item % ring.size()];
  if (heldOk && crc) *crc = m.crc;
  if (heldOk) return &m.bytes;
  // Not made: it failed, or an earlier one did and it never ran.
  *failure = m.failed ? m.failure : FeedFailure{FeedFailure::kInternal, platform::Error(), FeedFailure::kNone, 0, {}};
  return nullptr;
}

MadePictures::MadePictures(const std::vector<PlannedPage> &pages, size_t decoders,
                           const std::vector<uint32_t> *storedAs)
    : impl_(new Impl(pages, decoders, storedAs)) {}

MadePictures::~MadePictures() = default;

const std::string *MadePictures::Part(size_t page, FeedFailure *failure, uint32_t *crc) {
  return impl_->Part(page, failure, crc);
}
