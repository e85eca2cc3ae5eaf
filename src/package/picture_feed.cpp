// The pictures read ahead of the ZIP writer; see picture_feed.h.
#include "package/picture_feed.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>


#include "package/crc32.h"
#include "package/made_pictures.h"
#include "platform/work.h"
#include "xps/stored_once.h"

namespace {

// Blocks of 128 KB: reads the size cat makes. Four are read ahead by the
// lanes of small files (one each, measured as fast as eight on set C); one
// helper far ahead of large pictures reads the largest two whole (FarAhead),
// as the next must be read while one is copied. The ring has room for more,
// used only when a picture's header is due and its CRC needs the whole
// picture read:
// a picture of up to kAllBlocks - 2 blocks (the one still held before it,
// and the look past its end) is read once; a larger one is read through for
// its CRC, then again to be copied, and summed again. A block holds the
// whole of as many small parts as fit, so that a helper is given one item
// for dozens of them rather than one for each. A block's memory goes with
// the blocks in flight, not with its place in the ring: a block the caller
// is done with gives its memory to the next laid out, so that the ring
// holds what is read ahead and not all of its places.
const size_t kBlockSize = size_t(128) << 10;
const size_t kAhead = 4;
// One helper far ahead is handed blocks half of these at a time, and each
// hand-off wakes it: eight rather than four, for pictures of a block each,
// took sets B, D and Dm to 0.87, 0.94 and 0.91 of the time (0.85 and 0.91
// for D and Dm on two processors) for 512 KB more.
const size_t kFarAheadLeast = 8;
const size_t kAllBlocks = 40;
const uint64_t kReadOnce = (kAllBlocks - 2) * kBlockSize;
const size_t kMostPieces = 64;
// Small files are opened and read several at once, on the budget's lanes
// (xps/thread_budget.h); large files (fewer than four to a block) gain more
// from one helper far ahead.
size_t LaneCount(const std::vector<PlannedPage> &pages, size_t most) {
  if (pages.size() <= 1 || most == 0) return 0;  // a single picture is read as it is copied
  uint64_t bytes = 0, read = 0;
  for (const PlannedPage &page : pages)
    if (!IsDecoded(page)) bytes += page.PartSize(), read++;
  if (read == 0) return 0;
  return bytes / read >= kBlockSize / 4 ? 1 : size_t(std::min<uint64_t>(read, most));
}

// Blocks one helper reads ahead: the largest picture twice and the look
// past its end, within the ring, and no fewer than kFarAheadLeast.
size_t FarAhead(const std::vector<PlannedPage> &pages) {
  uint64_t largest = 0;
  for (const PlannedPage &page : pages)
    if (!IsDecoded(page)) largest = std::max(largest, page.PartSize());
  uint64_t blocks = 2 * ((largest + kBlockSize - 1) / kBlockSize) + 1;
  return size_t(std::max<uint64_t>(kFarAheadLeast, std::min<uint64_t>(blocks, kAllBlocks - 2)));
}

// The extents of a page, the whole file for one without a part.
size_t ExtentCount(const PlannedPage &page) { return page.part ? page.part->extents.size() : 1; }
Extent ExtentOf(const PlannedPage &page, size_t e) {
  return page.part ? page.part->extents[e] : Extent{Extent::kFile, 0, page.size};
}

// Whether page `to` is a further page of the file page `from` is read
// from (the pages of a multi-page file follow each other in the plan), so
// that a lane keeps the file open from one to the next.
bool FileGoesOn(const std::vector<PlannedPage> &pages, size_t from, size_t to) {
  return to > from && to < pages.size() && pages[to].pageOfFile > 0 &&
         pages[to].pageOfFile - pages[from].pageOfFile == to - from && pages[to].source == pages[from].source;
}

// Bytes of one extent: all of it, or the part of it that fills a block.
struct Piece {
  size_t page;
  uint64_t from;      // into the file, or into the part's made bytes
  size_t length, at;  // how many, and where in the block
  bool made;
  bool first, last;   // the part begins / ends with these bytes
  bool sum;           // read for the CRC alone (a part too large to hold), not copied
  bool again;         // copied after such a pass: its CRC must be the same
  uint32_t crc;       // last: the part's, set by the lane that read it
};

struct Block {
  std::unique_ptr<unsigned char[]> data;  // from the spare ones, else made on first use
  Piece pieces[kMostPieces];
  size_t count = 0;
  size_t lane = 0;
  bool failed = false;  // at pieces[failedAt]; the pieces before it are whole
  size_t failedAt = 0;
  FeedFailure failure;
};

// What a lane keeps from one block to its next: the file of a page that
// goes on in the lane's next block.
// Read by offset alone, with no stream: a small file is read whole, and
// looked past, in one call.
struct LaneFile {
  platform::ReadHandle file = platform::kNoFile;
  size_t page = 0;
  uint64_t position = 0;  // where the reads have come to
  // The part being read when it is a shared one: its bytes so far, and what
  // they must come to.
  bool checking = false;
  BytesHash hash;
  uint64_t planned = 0;
  uint32_t crc = 0;  // of the part being read, so far
  bool Open() const { return file != platform::kNoFile; }
  void Close() {
    platform::CloseReading(file);
    file = platform::kNoFile;
  }
};

}  // namespace

struct PictureFeed::Impl {
  Impl(const std::vector<PlannedPage> &p, const ThreadBudget &budget, const std::vector<uint32_t> *s,
       const std::vector<PackagePlan::SharedHash> *h)
      : pages(p), storedAs(s), shared(h), lanes(LaneCount(p, budget.readAhead)),
        farAhead(lanes == 1 ? FarAhead(p) : kAhead),
        files(std::max<size_t>(lanes, 1)), ring(kAllBlocks), made(p, budget.decoders, s),
        retiredOk(kAllBlocks),
        work(lanes, kAllBlocks, [this](uint64_t item) { return Fill(item); }) {
    spare.reserve(kAllBlocks);  // never more blocks than places: Leave cannot fail
  }
  ~Impl() {
    work.Stop();
    for (LaneFile &f : files) f.Close();
  }

  bool Fill(uint64_t item);
  bool StillAsPlanned(LaneFile &lane, Block &b, const PlannedPage &page, uint64_t size);
  bool ReadPiece(LaneFile &lane, Block &b, Piece &p);
  bool ReadRange(LaneFile &lane, uint64_t from, unsigned char *to, size_t want, size_t enough,
                 size_t *got);
  void StartCheck(LaneFile &lane, size_t page);
  bool Lay(Block &b);
  void AddAhead();
  bool AddOne();
  void Leave();
  bool RetireNext();
  bool Take();
  bool Facts(size_t page, uint64_t *size, uint32_t *crc, FeedFailure *failure);
  long long View(size_t page, const unsigned char **data, size_t max, FeedFailure *failure);
  long long ViewMade(size_t page, const unsigned char **data, size_t max, FeedFailure *failure);

  const std::vector<PlannedPage> &pages;
  const std::vector<uint32_t> *storedAs;  // may be null
  const std::vector<PackagePlan::SharedHash> *shared;  // may be null
  size_t lanes;                 // helpers reading ahead; none: the caller reads
  size_t farAhead;              // blocks one helper reads ahead
  std::vector<LaneFile> files;  // per lane
  std::vector<Block> ring;      // block k at k % kAllBlocks
  MadePictures made;            // the parts made by decoding
  size_t madePage = SIZE_MAX, madeRead = 0;  // the made part being copied, and how far
  size_t sumPage = SIZE_MAX;  // the last part read for its CRC alone, and the CRC
  uint32_t sumCrc = 0;
  std::vector<bool> retiredOk;  // per place in the ring: how its block retired
  // The caller's: memory of blocks it is done with, for the next laid out.
  std::vector<std::unique_ptr<unsigned char[]>> spare;

  // The caller's: where the next block begins, and which lane is next.
  size_t nextPage = 0, nextExtent = 0;
  uint64_t nextOffset = 0;  // into the extent
  bool summing = false;     // laying the CRC pass of a part too large to hold
  bool copying = false;     // laying the copy that follows it
  size_t nextLane = 0, lastLane = 0;

  // The caller's: where in the block it holds it is.
  uint64_t current = 0;  // the block held, or the next to take
  bool holding = false;
  size_t piece = 0, used = 0;

  platform::Work work;  // last: stopped before what its items use goes
};

std::string FeedFailure::Reason(const PlannedPage &page) const {
  if (!reason.empty()) return reason;
  switch (change) {
    case kShorter:
      return "changed since it was read: " + std::to_string(found) + " bytes where " +
             std::to_string(page.size) + " were planned";
    case kLonger:
      return "changed since it was read: more than the " + std::to_string(page.size) +
             " bytes planned";
    case kOtherBytes: return "changed since it was read: other bytes than the plan found";
    case kCopiedOther:
      return "changed since it was read: other bytes when copied than when its CRC was taken";
    case kOtherKind: {
      ImageFormat f = page.header.format;
      return std::string("changed since it was read: no longer a ") +
             (f == ImageFormat::kPng ? "PNG" : f == ImageFormat::kTiff ? "TIFF" : "JPEG") + " file";
    }
    case kNone: break;
  }
  if (cause == kMemory) return "out of memory";
  return platform::ErrorText(system);
}

// Lays out the next block from where the last one ended: whole small parts,
// or as much of a large one as fits. A part starts in a block with room for
// all of it and the look past its end, unless the block is empty. False when
// every page is laid out.
bool PictureFeed::Impl::Lay(Block &b) {
  b.count = 0;
  b.failed = false;
  size_t filled = 0;
  bool continues = nextExtent > 0 || nextOffset > 0;
  while (nextPage < pages.size() && b.count < kMostPieces && filled < kBlockSize) {
    const PlannedPage &page = pages[nextPage];
    bool first = nextExtent == 0 && nextOffset == 0;
    if (first && storedAs && !storedAs->empty() && (*storedAs)[nextPage] != nextPage) {  // stored as an earlier one
      nextPage++;
      continue;
    }
    if (first && IsDecoded(page)) {  // made, not read (made_pictures.h)
      nextPage++;
      continue;
    }
    if (first && b.count > 0 && page.PartSize() >= kBlockSize - filled) break;
    bool large = page.PartSize() > kReadOnce;
    if (first && large && !summing && !copying) summing = true;  // the CRC pass comes first
    Extent x = ExtentOf(page, nextExtent);
    size_t n = size_t(std::min<uint64_t>(x.length - nextOffset, kBlockSize - filled));
    Piece &p = b.pieces[b.count++];
    p = Piece{nextPage, x.offset + nextOffset, n, filled, x.kind == Extent::kMade, first, false,
              summing, large && !summing, 0};
    filled += n;
    nextOffset += n;
    if (nextOffset < x.length) break;  // the block is full
    nextOffset = 0;
    if (++nextExtent < ExtentCount(page)) continue;
    p.last = true;
    nextExtent = 0;
    if (summing) {  // then the copy, from a block of its own
      summing = false;
      copying = true;
      break;
    }
    copying = false;
    nextPage++;
  }
  if (b.count == 0) return false;
  // A part that goes on from the block before stays on its lane, whose file is open.
  b.lane = continues ? lastLane : nextLane++ % files.size();
  lastLane = b.lane;
  return true;
}

// Keeps the blocks ahead laid out and handed on, or just the next without
// helpers. One helper far ahead is handed blocks once half of its blocks
// ahead are free, so that it is woken for several at once; several, each
// opening small files, are kept busy with every block as it frees.
void PictureFeed::Impl::AddAhead() {
  // Large pictures, each wanted whole before its header, are read far
  // enough ahead that the next is read while this one is copied.
  uint64_t ahead = work.Lanes() == 0 ? 1 : files.size() == 1 ? farAhead : kAhead;
  if (files.size() == 1 && work.Added() > current + ahead / 2) return;
  while (work.Added() < current + ahead)
    if (!AddOne()) return;
}

// Lays out and hands on one block more, where the ring has room; false when
// it has none or every page is laid out.
bool PictureFeed::Impl::AddOne() {
  if (work.Added() >= current + kAllBlocks) return false;
  Block &b = ring[work.Added() % kAllBlocks];
  if (!Lay(b)) return false;
  if (!b.data && !spare.empty()) {
    b.data = std::move(spare.back());
    spare.pop_back();
  }
  work.Add(b.lane);
  return true;
}

// The caller is done with the block it held: its memory goes to the spare.
void PictureFeed::Impl::Leave() {
  Block &b = ring[current % kAllBlocks];
  if (b.data) spare.push_back(std::move(b.data));
  current++;
  holding = false;
}

// Waits for the oldest block handed on and not yet retired.
bool PictureFeed::Impl::RetireNext() {
  uint64_t k = work.Retired();
  bool ok = work.Retire();
  retiredOk[k % kAllBlocks] = ok;
  return ok;
}

// A helper's item: block `item`'s pieces, in order, from its lane's files.
bool PictureFeed::Impl::Fill(uint64_t item) {
  Block &b = ring[item % kAllBlocks];
  LaneFile &lane = files[b.lane];
  if (!b.data) b.data.reset(new (std::nothrow) unsigned char[kBlockSize]);
  for (size_t i = 0; i < b.count; i++) {
    if (b.data && ReadPiece(lane, b, b.pieces[i])) continue;
    if (!b.data) b.failure = FeedFailure{FeedFailure::kMemory, platform::Error(), FeedFailure::kNone, 0, {}};
    b.failed = true;
    b.failedAt = i;
    lane.Close();
    return false;
  }
  return true;
}

// A file opened to be copied is first compared with the plan: its size, and
// for a part that is not simply the file (a TIFF page's container, whose
// first bytes are made here) the file's own signature, which no range
// copied need include. A multi-page TIFF replaced since would otherwise give
// pages of whatever now lies at the planned offsets.
bool PictureFeed::Impl::StillAsPlanned(LaneFile &lane, Block &b, const PlannedPage &page,
                                       uint64_t size) {
  FeedFailure::Change change = size < page.size   ? FeedFailure::kShorter
                               : size > page.size ? FeedFailure::kLonger
                                                  : FeedFailure::kNone;
  if (change == FeedFailure::kNone && page.part) {
    unsigned char head[8];
    size_t n = size_t(std::min<uint64_t>(size, sizeof head));
    size_t got = 0;
    if (!ReadRange(lane, 0, head, n, n, &got)) {
      b.failure = FeedFailure{FeedFailure::kRead, platform::LastError(), FeedFailure::kNone, 0, {}};
      return false;
    }
    if (!StartsAs(page.header.format, head, got)) change = FeedFailure::kOtherKind;
  }
  if (change == FeedFailure::kNone) return true;
  b.failure = FeedFailure{FeedFailure::kChanged, platform::Error(), change, size, {}};
  return false;
}

// Reads `want` bytes at `from`, or up to the file's end; a short read
// ends it once `enough` are in (the end of a file as long as planned, met by
// the read that looks past it), else it is read again to tell the end from a
// system that stopped short.
bool PictureFeed::Impl::ReadRange(LaneFile &lane, uint64_t from, unsigned char *to, size_t want,
                                  size_t enough, size_t *got) {
  *got = 0;
  for (;;) {
    size_t n = 0;
    if (!platform::ReadSomeAt(lane.file, from + *got, to + *got, want - *got, &n)) return false;
    *got += n;
    lane.position = from + *got;
    if (n == 0 || *got == want || *got >= enough) return true;
  }
}

bool PictureFeed::Impl::ReadPiece(LaneFile &lane, Block &b, Piece &p) {
  const PlannedPage &page = pages[p.page];
  unsigned char *to = b.data.get() + p.at;
  auto fail = [&](FeedFailure::Cause cause, FeedFailure::Change change = FeedFailure::kNone) {
    b.failure = FeedFailure{cause, platform::LastError(), change, lane.position, {}};
    return false;
  };
  if (p.made) {
    std::memcpy(to, page.part->made.data() + p.from, p.length);
  } else {
    if (lane.Open() && lane.page != p.page && FileGoesOn(pages, lane.page, p.page)) {
      lane.page = p.page;  // the next page of the open file
    } else if (!lane.Open() || lane.page != p.page) {
      lane.Close();
      // A part that is the whole file is measured by its reads, which look
      // past its planned end: the open needs no look at its size.
      uint64_t size = 0;
      lane.file = platform::OpenForReadingAt(page.source, page.part ? &size : nullptr);
      if (!lane.Open()) return fail(FeedFailure::kOpen);
      lane.page = p.page;
      lane.position = 0;
      if (page.part && !StillAsPlanned(lane, b, page, size)) return false;
    }
    // Where the file ended when planned, it is looked past, into the
    // block's next byte where there is one: the read that meets the end
    // says so.
    bool wholeEnd = p.from + p.length == page.size;
    bool spare = p.at + p.length < kBlockSize;
    size_t got = 0;
    if (!ReadRange(lane, p.from, to, p.length + (wholeEnd && spare), p.length, &got))
      return fail(FeedFailure::kRead);
    if (got < p.length) return fail(FeedFailure::kChanged, FeedFailure::kShorter);
    bool longer = wholeEnd && got > p.length;
    unsigned char past;
    if (wholeEnd && !spare) {
      if (!platform::ReadSomeAt(lane.file, page.size, &past, 1, &got)) return fail(FeedFailure::kRead);
      longer = got > 0;
    }
    if (longer) return fail(FeedFailure::kChanged, FeedFailure::kLonger);
  }
  if (p.first && !StartsAs(page.header.format, to, p.length))
    return fail(FeedFailure::kChanged, FeedFailure::kOtherKind);
  if (p.first) {
    lane.crc = 0;
    if (p.sum)
      lane.checking = false;  // compared once, as it is copied
    else
      StartCheck(lane, p.page);
  }
  lane.crc = Crc32(lane.crc, to, p.length);
  if (p.last) p.crc = lane.crc;
  if (lane.checking) {
    lane.hash.Add(to, p.length);
    if (p.last && lane.hash.Value() != lane.planned) return fail(FeedFailure::kChanged, FeedFailure::kOtherBytes);
  }
  if (p.last && lane.Open() && lane.page == p.page && !FileGoesOn(pages, p.page, p.page + 1)) lane.Close();
  return true;
}

// Pictures of other files are stored as a shared part, their bytes compared
// when planned and never read again: the part must still be those bytes.
void PictureFeed::Impl::StartCheck(LaneFile &lane, size_t page) {
  lane.checking = false;
  if (!shared) return;
  auto it = std::lower_bound(shared->begin(), shared->end(), page,
                             [](const PackagePlan::SharedHash &s, size_t p) { return s.picture < p; });
  if (it == shared->end() || it->picture != page) return;
  lane.checking = true;
  lane.hash = BytesHash();
  lane.planned = it->hash;
}

// The next block, once read; false when there is none, or it was not read
// after an earlier failure.
bool PictureFeed::Impl::Take() {
  AddAhead();
  if (current >= work.Added()) return false;
  if (current == work.Retired()) RetireNext();  // else retired already, for a CRC ahead
  bool ok = retiredOk[current % kAllBlocks];
  const Block &b = ring[current % kAllBlocks];
  if (!ok && !b.failed) return false;
  holding = true;
  piece = used = 0;
  return true;
}

// A made part, copied from its start the first time it is asked for.
long long PictureFeed::Impl::ViewMade(size_t page, const unsigned char **data, size_t max,
                                      FeedFailure *failure) {
  const std::string *bytes = made.Part(page, failure);
  if (!bytes) return -1;
  if (madePage != page || madeRead > bytes->size()) madePage = page, madeRead = 0;
  size_t n = std::min(max, bytes->size() - madeRead);
  *data = reinterpret_cast<const unsigned char *>(bytes->data()) + madeRead;
  madeRead += n;
  return (long long)n;
}

long long PictureFeed::Impl::View(size_t page, const unsigned char **data, size_t max,
                                  FeedFailure *failure) {
  for (;;) {
    if (!holding && !Take()) break;
    const Block &b = ring[current % kAllBlocks];
    if (piece == b.count) {
      Leave();
      continue;
    }
    const Piece &p = b.pieces[piece];
    bool failed = b.failed && piece == b.failedAt;
    if (p.sum && p.last && !failed) sumPage = p.page, sumCrc = p.crc;
    if ((p.page < page || p.sum) && !failed) {  // the rest of a picture left unread, or a CRC pass
      piece++, used = 0;
      continue;
    }
    if (p.page != page) break;
    if (failed) return *failure = b.failure, -1;
    if (used < p.length) {
      size_t n = std::min(max, p.length - used);
      *data = b.data.get() + p.at + used;
      used += n;
      return (long long)n;
    }
    if (p.last && p.again && (sumPage != page || sumCrc != p.crc)) {
      *failure = FeedFailure{FeedFailure::kChanged, platform::Error(), FeedFailure::kCopiedOther, 0, {}};
      return -1;
    }
    if (p.last) return 0;
    piece++, used = 0;  // the part goes on in the next piece
  }
  *failure = FeedFailure{FeedFailure::kInternal, platform::Error(), FeedFailure::kNone, 0, {}};  // asked out of order
  return -1;
}

// Looks on from the caller's place for the page's last piece (of its CRC
// pass, for a part too large to hold), retiring blocks as they are read and
// handing on more: they stay in the ring to be copied.
bool PictureFeed::Impl::Facts(size_t page, uint64_t *size, uint32_t *crc, FeedFailure *failure) {
  uint64_t k = current;
  size_t at = holding ? piece : 0;
  auto internal = [&] {
    *failure = FeedFailure{FeedFailure::kInternal, platform::Error(), FeedFailure::kNone, 0, {}};
    return false;
  };
  for (;;) {
    while (k >= work.Retired()) {
      if (work.Retired() == work.Added() && !AddOne()) return internal();
      RetireNext();
    }
    const Block &b = ring[k % kAllBlocks];
    if (!retiredOk[k % kAllBlocks] && !b.failed) return internal();  // not read after an earlier failure
    bool needed = false;  // whether the block holds bytes still to be copied
    for (; at < b.count; at++) {
      const Piece &p = b.pieces[at];
      if (b.failed && at == b.failedAt) return *failure = b.failure, false;
      if (p.page == page && p.last && (p.sum || !p.again)) {
        if (p.sum) sumPage = page, sumCrc = p.crc;
        *size = pages[page].PartSize();
        *crc = p.crc;
        return true;
      }
      if (p.page > page) return internal();
      needed = needed || (!p.sum && p.page == page);
    }
    // A block of the CRC pass alone is let go: the pass may be longer than
    // the ring.
    if (k == current && !needed) {
      Leave();
      piece = used = 0;
    }
    k++, at = 0;
  }
}

bool PictureFeed::Facts(size_t page, uint64_t *size, uint32_t *crc, FeedFailure *failure) {
  const PlannedPage &p = impl_->pages[page];
  if (!IsDecoded(p)) return impl_->Facts(page, size, crc, failure);
  const std::string *bytes = impl_->made.Part(page, failure, crc);
  if (bytes) *size = bytes->size();
  return bytes != nullptr;
}

PictureFeed::PictureFeed(const std::vector<PlannedPage> &pages, const ThreadBudget &budget,
                         const std::vector<uint32_t> *storedAs,
                         const std::vector<PackagePlan::SharedHash> *shared)
    : impl_(new Impl(pages, budget, storedAs, shared)) {}

PictureFeed::PictureFeed(const std::vector<PlannedPage> &pages, int threads,
                         const std::vector<uint32_t> *storedAs,
                         const std::vector<PackagePlan::SharedHash> *shared)
    : PictureFeed(pages, ShareThreads(threads), storedAs, shared) {}

PictureFeed::~PictureFeed() = default;

long long PictureFeed::View(size_t page, const unsigned char **data, size_t max, FeedFailure *failure) {
  if (!IsDecoded(impl_->pages[page])) return impl_->View(page, data, max, failure);
  return impl_->ViewMade(page, data, max, failure);
}

long long PictureFeed::Read(size_t page, void *out, size_t max, FeedFailure *failure) {
  const unsigned char *data = nullptr;
  long long n = View(page, &data, max, failure);
  if (n > 0) std::memcpy(out, data, size_t(n));
  return n;
}
