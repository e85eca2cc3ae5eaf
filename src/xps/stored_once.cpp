// Same bytes, found by size, then by a hash of the whole file, then proved
// by comparing the files themselves: a hash alone could join two pictures.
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

namespace {

const size_t kBlock = 64 << 10;

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
typedef std::unique_ptr<FILE, FileCloser> File;

bool Fail(const PackagePlan &plan, size_t i, XpsError *error) {
  int code = errno;
  *error = XpsError{PageSubject(i + 1, plan.pages[i].source), code ? std::strerror(code) : "Input/output error"};
  return false;
}

// A file that no longer opens says why in the system's words.
bool FailOpen(const PackagePlan &plan, size_t i, XpsError *error) {
  *error = XpsError{PageSubject(i + 1, plan.pages[i].source), platform::ErrorText(platform::LastError())};
  return false;
}

// A hash of the whole file, eight bytes a step (the last few padded with
// zeros, the length mixed in): it only sorts the pictures into groups, whose
// bytes are then compared, so it need not be strong, only quick.
uint64_t Mixed(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

bool Hash(const PackagePlan &plan, size_t i, unsigned char *block, uint64_t *hash, XpsError *error) {
  errno = 0;
  File f(platform::OpenForReading(plan.pages[i].source));
  if (!f) return FailOpen(plan, i, error);
  std::setvbuf(f.get(), nullptr, _IONBF, 0);  // the block is the buffer
  uint64_t h = 1469598103934665603ull, length = 0;
  size_t n;
  while ((n = std::fread(block, 1, kBlock, f.get())) > 0) {
    length += n;
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
      uint64_t word;
      std::memcpy(&word, block + k, 8);
      h = Mixed(h, word);
    }
    if (k < n) {
      uint64_t word = 0;
      std::memcpy(&word, block + k, n - k);
      h = Mixed(h, word);
    }
  }
  if (std::ferror(f.get())) return Fail(plan, i, error);
  *hash = Mixed(h, length);
  return true;
}

bool SameBytes(const PackagePlan &plan, size_t a, size_t b, bool *same, XpsError *error) {
  errno = 0;
  File fa(platform::OpenForReading(plan.pages[a].source));
  if (!fa) return FailOpen(plan, a, error);
  File fb(platform::OpenForReading(plan.pages[b].source));
  if (!fb) return FailOpen(plan, b, error);
  std::vector<unsigned char> x(kBlock), y(kBlock);
  for (;;) {
    size_t n = std::fread(x.data(), 1, kBlock, fa.get()), m = std::fread(y.data(), 1, kBlock, fb.get());
    if (std::ferror(fa.get())) return Fail(plan, a, error);
    if (std::ferror(fb.get())) return Fail(plan, b, error);
    if (n != m || std::memcmp(x.data(), y.data(), n) != 0) return *same = false, true;
    if (n == 0) return *same = true, true;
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
  return *error = XpsError{"the document", "a picture could not be read"}, false;
}

}  // namespace

bool FindSameBytes(PackagePlan *plan, int threads, XpsError *error) {
  const size_t n = plan->pages.size();
  std::unordered_map<uint64_t, std::vector<uint32_t>> bySize;
  // A page with a part of its own (a TIFF page's container) is not its
  // file's bytes: the pages of one file would all look the same.
  for (size_t i = 0; i < n; i++)
    if (!plan->pages[i].part) bySize[plan->pages[i].size].push_back(uint32_t(i));
  std::vector<uint32_t> shared;  // pictures whose size another has too
  for (const auto &group : bySize)
    if (group.second.size() >= 2) shared.insert(shared.end(), group.second.begin(), group.second.end());
  std::sort(shared.begin(), shared.end());
  std::vector<uint64_t> hashes(shared.empty() ? 0 : n);
  if (!HashAll(*plan, shared, threads, &hashes, error)) return false;
  std::vector<uint32_t> storedAs;
  for (auto &group : bySize) {
    const std::vector<uint32_t> &members = group.second;
    if (members.size() < 2) continue;
    // Within a size, the pictures kept so far by hash; a later one with the
    // same hash and the same bytes is stored as the first.
    std::multimap<uint64_t, uint32_t> kept;
    for (uint32_t i : members) {
      uint64_t hash = hashes[i];
      uint32_t as = i;
      auto range = kept.equal_range(hash);
      for (auto it = range.first; it != range.second && as == i; ++it) {
        bool same = false;
        if (!SameBytes(*plan, it->second, i, &same, error)) return false;
        if (same && plan->pages[it->second].header.format == plan->pages[i].header.format)
          as = it->second;
      }
      if (as == i) {
        kept.emplace(hash, i);
        continue;
      }
      if (storedAs.empty()) {
        storedAs.resize(n);
        for (size_t k = 0; k < n; k++) storedAs[k] = uint32_t(k);
      }
      storedAs[i] = as;
    }
  }
  plan->storedAs.swap(storedAs);
  return true;
}
