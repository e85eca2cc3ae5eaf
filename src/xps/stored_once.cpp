// Same bytes: pictures of one file and equal parts first, unread; then the
// rest by size, by a hash of the part, and proved by comparing the parts
// themselves: a hash alone could join two pictures.
#include "xps/stored_once.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/work.h"
#include "xps/source_headers.h"
#include "xps/xps_internal.h"

// ---- the hash

namespace {

uint64_t Rotate(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void SipRound(uint64_t v[4]) {
  v[0] += v[1], v[1] = Rotate(v[1], 13), v[1] ^= v[0], v[0] = Rotate(v[0], 32);
  v[2] += v[3], v[3] = Rotate(v[3], 16), v[3] ^= v[2];
  v[0] += v[3], v[3] = Rotate(v[3], 21), v[3] ^= v[0];
  v[2] += v[1], v[1] = Rotate(v[1], 17), v[1] ^= v[2], v[2] = Rotate(v[2], 32);
}

// Eight bytes as a little-endian word, on every machine.
uint64_t Word(const unsigned char *b) {
  uint64_t w = 0;
  for (int i = 7; i >= 0; i--) w = (w << 8) | b[i];
  return w;
}

}  // namespace

void BytesHash::Round(uint64_t word) {
  v_[3] ^= word;
  SipRound(v_);
  SipRound(v_);
  v_[0] ^= word;
}

void BytesHash::Add(const unsigned char *bytes, size_t n) {
  length_ += n;
  if (tailLength_ > 0) {
    size_t k = std::min(n, 8 - tailLength_);
    std::memcpy(tail_ + tailLength_, bytes, k);
    tailLength_ += k, bytes += k, n -= k;
    if (tailLength_ < 8) return;
    Round(Word(tail_));
  }
  for (; n >= 8; bytes += 8, n -= 8) Round(Word(bytes));
  std::memcpy(tail_, bytes, n);
  tailLength_ = n;
}

uint64_t BytesHash::Value() const {
  BytesHash h = *this;
  unsigned char last[8] = {};
  std::memcpy(last, tail_, tailLength_);
  last[7] = (unsigned char)(length_ & 0xFF);
  h.Round(Word(last));
  h.v_[2] ^= 0xFF;
  for (int i = 0; i < 4; i++) SipRound(h.v_);
  return h.v_[0] ^ h.v_[1] ^ h.v_[2] ^ h.v_[3];
}

namespace {

const size_t kBlock = 64 << 10;

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
typedef std::unique_ptr<FILE, FileCloser> File;

bool Fail(const PackagePlan &plan, size_t i, XpsError *error) {
  int code = errno;
  *error = XpsError{PageSubject(i + 1, plan.pages[i].source), code ? std::strerror(code) : "Input/output error",
                    XpsErrorKind::kSource};
  return false;
}

// A file that no longer opens says why in the system's words.
bool FailOpen(const PackagePlan &plan, size_t i, XpsError *error) {
  *error = XpsError{PageSubject(i + 1, plan.pages[i].source), platform::ErrorText(platform::LastError()),
                    XpsErrorKind::kSource};
  return false;
}

// The extents of a page's part; the whole file for one without a part.
size_t ExtentCount(const PlannedPage &page) { return page.part ? page.part->extents.size() : 1; }
Extent ExtentOf(const PlannedPage &page, size_t e) {
  return page.part ? page.part->extents[e] : Extent{Extent::kFile, 0, page.size};
}

// Only parts of made bytes and ranges of their file can be read here: a
// part made by decoding exists only when it is written.
bool Readable(const PlannedPage &page) {
  if (page.part && page.part->decoding) return false;
  for (size_t e = 0; e < ExtentCount(page); e++)
    if (ExtentOf(page, e).kind != Extent::kFile && ExtentOf(page, e).kind != Extent::kMade) return false;
  return true;
}

// A part's bytes in order, a block at a time. A file that ends before a
// range does ends the part there: such a part is no other's, and its copy
// fails.
class PartReader {
 public:
  PartReader(const PackagePlan &plan, size_t i) : plan_(plan), i_(i), page_(plan.pages[i]) {}

  // Up to kBlock next bytes into `block` (*got 0 at the end); false, with
  // the page and the reason, when the file cannot be read.
  bool Next(unsigned char *block, size_t *got, XpsError *error) {
    *got = 0;
    for (; extent_ < ExtentCount(page_) && *got == 0; extent_++, at_ = 0) {
      Extent x = ExtentOf(page_, extent_);
      size_t n = size_t(std::min<uint64_t>(x.length - at_, kBlock));
      if (n == 0) continue;
      if (x.kind == Extent::kMade) {
        std::memcpy(block, page_.part->made.data() + x.offset + at_, n);
        *got = n;
      } else {
        errno = 0;
        if (!file_) {
          file_.reset(platform::OpenForReading(page_.source));
          if (!file_) return FailOpen(plan_, i_, error);
          std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // the block is the buffer
        }
        if (position_ != x.offset + at_ && !platform::SeekFile(file_.get(), x.offset + at_))
          return Fail(plan_, i_, error);
        *got = std::fread(block, 1, n, file_.get());
        if (std::ferror(file_.get())) return Fail(plan_, i_, error);
        position_ = x.offset + at_ + *got;
        if (*got < n) {  // the file ended early: so does the part
          extent_ = ExtentCount(page_);
          return true;
        }
      }
      if ((at_ += n) < x.length) return true;  // the extent goes on
    }
    return true;
  }

 private:
  const PackagePlan &plan_;
  size_t i_;
  const PlannedPage &page_;
  File file_;
  size_t extent_ = 0;
  uint64_t at_ = 0;        // into the extent
  uint64_t position_ = 0;  // the file's, once open
};

bool Hash(const PackagePlan &plan, size_t i, unsigned char *block, uint64_t *hash, XpsError *error) {
  PartReader part(plan, i);
  BytesHash h;
  for (size_t n; part.Next(block, &n, error);) {
    if (n == 0) return *hash = h.Value(), true;
    h.Add(block, n);
  }
  return false;
}

bool SameBytes(const PackagePlan &plan, size_t a, size_t b, bool *same, XpsError *error) {
  PartReader x(plan, a), y(plan, b);
  std::vector<unsigned char> bx(kBlock), by(kBlock);
  size_t nx = 0, ny = 0, ux = 0, uy = 0;  // held, and used, of each
  for (;;) {
    if (ux == nx) {
      if (!x.Next(bx.data(), &nx, error)) return false;
      ux = 0;
    }
    if (uy == ny) {
      if (!y.Next(by.data(), &ny, error)) return false;
      uy = 0;
    }
    if (nx == 0 || ny == 0) return *same = nx == ny, true;
    size_t k = std::min(nx - ux, ny - uy);
    if (std::memcmp(bx.data() + ux, by.data() + uy, k) != 0) return *same = false, true;
    ux += k, uy += k;
  }
}

// The hashes of `pictures` (in page order) into hashes[picture], read by
// helpers in runs as the headers are, opening files being most of the cost.
// On false, `error` is the first failure in page order.
bool HashAll(const PackagePlan &plan, const std::vector<uint32_t> &pictures, int threads,
             std::vector<uint64_t> *hashes, XpsError *error) {
  size_t runs = (pictures.size() + kRun - 1) / kRun;
  size_t readers = ReaderCount(runs, threads);
  std::vector<XpsError> errors(runs);
  std::vector<char> outOfMemory(runs, 0);
  platform::Work work(readers, 4 * std::max<size_t>(readers, 1), [&](uint64_t r) {
    try {
      size_t end = size_t(std::min<uint64_t>(pictures.size(), (r + 1) * kRun));
      std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);  // one a run, not cleared
      for (size_t k = size_t(r) * kRun; k < end; k++)
        if (!Hash(plan, pictures[k], block.get(), &(*hashes)[pictures[k]], &errors[r])) return false;
      return true;
    } catch (const std::bad_alloc &) {
      outOfMemory[r] = 1;
      return false;
    }
  });
  for (size_t r = 0; r < runs; r++) work.Add(r);
  if (work.Drain()) return true;
  for (size_t r = 0; r < runs; r++) {  // the runs before the first failure all ran
    if (outOfMemory[r]) throw std::bad_alloc();
    if (!errors[r].what.empty()) return *error = errors[r], false;
  }
  return *error = XpsError{"the document", "a picture could not be read", XpsErrorKind::kSource}, false;
}

// ---- parts that are the same by what the plan says

// Pictures of the same file name whose parts take the same ranges and made
// bytes: a file named twice, the pages of one TIFF file whose IFDs share a
// page's strips and tags.
bool SameDescription(const PlannedPage &a, const PlannedPage &b) {
  if (a.source != b.source || a.size != b.size || a.header.format != b.header.format) return false;
  if (ExtentCount(a) != ExtentCount(b)) return false;
  for (size_t e = 0; e < ExtentCount(a); e++) {
    Extent x = ExtentOf(a, e), y = ExtentOf(b, e);
    if (x.kind != y.kind || x.length != y.length) return false;
    if (x.kind == Extent::kFile ? x.offset != y.offset
                                : std::memcmp(a.part->made.data() + x.offset, b.part->made.data() + y.offset,
                                              size_t(x.length)) != 0)
      return false;
  }
  return true;
}

uint64_t DescriptionHash(const PlannedPage &page) {
  BytesHash h;
  auto add = [&h](uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; i++) b[i] = (unsigned char)(v >> (8 * i));
    h.Add(b, 8);
  };
  h.Add(reinterpret_cast<const unsigned char *>(page.source.data()), page.source.size());
  add(page.size);
  add(uint64_t(page.header.format));
  for (size_t e = 0; e < ExtentCount(page); e++) {
    Extent x = ExtentOf(page, e);
    add(x.kind);
    add(x.length);
    if (x.kind == Extent::kFile) add(x.offset);
    else h.Add(reinterpret_cast<const unsigned char *>(page.part->made.data() + x.offset), size_t(x.length));
  }
  return h.Value();
}

}  // namespace

bool FindSameBytes(PackagePlan *plan, int threads, XpsError *error, uint64_t hashBits) {
  const size_t n = plan->pages.size();
  std::vector<uint32_t> storedAs(n);
  bool joined = false;
  // First by what the plan says, unread: the first of each description is
  // a candidate for the comparison of bytes.
  std::unordered_map<uint64_t, std::vector<uint32_t>> byDescription;
  std::unordered_map<uint64_t, std::vector<uint32_t>> bySize;
  for (size_t i = 0; i < n; i++) {
    storedAs[i] = uint32_t(i);
    const PlannedPage &page = plan->pages[i];
    if (!Readable(page)) continue;
    std::vector<uint32_t> &alike = byDescription[DescriptionHash(page) & hashBits];
    for (uint32_t k : alike)
      if (SameDescription(plan->pages[k], page)) {
        storedAs[i] = k;
        break;
      }
    if (storedAs[i] != i) {
      joined = true;
      continue;
    }
    alike.push_back(uint32_t(i));
    bySize[page.PartSize()].push_back(uint32_t(i));
  }
  std::unordered_map<uint64_t, std::vector<uint32_t>>().swap(byDescription);
  std::vector<uint32_t> shared;  // candidates whose size another has too
  for (const auto &group : bySize)
    if (group.second.size() >= 2) shared.insert(shared.end(), group.second.begin(), group.second.end());
  std::sort(shared.begin(), shared.end());
  std::vector<uint64_t> hashes(shared.empty() ? 0 : n);
  if (!HashAll(*plan, shared, threads, &hashes, error)) return false;
  std::vector<PackagePlan::SharedHash> sharedHashes;
  for (auto &group : bySize) {
    const std::vector<uint32_t> &members = group.second;
    if (members.size() < 2) continue;
    // Within a size, the candidates kept so far by hash; a later one with
    // the same hash and the same bytes is stored as the first.
    std::multimap<uint64_t, uint32_t> kept;
    for (uint32_t i : members) {
      uint64_t hash = hashes[i] & hashBits;
      uint32_t as = i;
      auto range = kept.equal_range(hash);
      for (auto it = range.first; it != range.second && as == i; ++it) {
        bool same = false;
        if (!SameBytes(*plan, it->second, i, &same, error)) return false;
        if (same) as = it->second;  // the same bytes are the same format
      }
      if (as == i) {
        kept.emplace(hash, i);
        continue;
      }
      storedAs[i] = as;
      joined = true;
      sharedHashes.push_back(PackagePlan::SharedHash{as, hashes[as]});
      sharedHashes.push_back(PackagePlan::SharedHash{i, hashes[i]});
    }
  }
  // A picture joined to a candidate unread is stored as what that is.
  for (size_t i = 0; i < n; i++) storedAs[i] = storedAs[storedAs[i]];
  std::sort(sharedHashes.begin(), sharedHashes.end(),
            [](const PackagePlan::SharedHash &a, const PackagePlan::SharedHash &b) { return a.picture < b.picture; });
  sharedHashes.erase(std::unique(sharedHashes.begin(), sharedHashes.end(),
                                 [](const PackagePlan::SharedHash &a, const PackagePlan::SharedHash &b) {
                                   return a.picture == b.picture;
                                 }),
                     sharedHashes.end());
  if (!joined) storedAs.clear();
  plan->storedAs.swap(storedAs);
  plan->sharedHashes.swap(sharedHashes);
  return true;
}

bool StoredAsStillTheSame(const PackagePlan &plan, int threads, size_t *changed, XpsError *error) {
  *changed = SIZE_MAX;
  std::vector<uint32_t> joined;
  for (const PackagePlan::SharedHash &s : plan.sharedHashes)
    if (plan.StoredAs(s.picture) != s.picture) joined.push_back(s.picture);
  if (joined.empty()) return true;
  std::vector<uint64_t> hashes(plan.pages.size());
  if (!HashAll(plan, joined, threads, &hashes, error)) return false;
  for (const PackagePlan::SharedHash &s : plan.sharedHashes)
    if (plan.StoredAs(s.picture) != s.picture && hashes[s.picture] != s.hash) {
      *changed = s.picture;
      return false;
    }
  return true;
}
