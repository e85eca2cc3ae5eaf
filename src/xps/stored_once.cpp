// Same bytes, found by size, then by a hash of the whole file, then proved
// by comparing the files themselves: a hash alone could join two pictures.
#include "xps/stored_once.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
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

// FNV-1a over the whole file.
bool Hash(const PackagePlan &plan, size_t i, uint64_t *hash, XpsError *error) {
  errno = 0;
  File f(platform::OpenForReading(plan.pages[i].source));
  if (!f) return FailOpen(plan, i, error);
  std::vector<unsigned char> block(kBlock);
  uint64_t h = 1469598103934665603ull;
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), f.get())) > 0)
    for (size_t k = 0; k < n; k++) h = (h ^ block[k]) * 1099511628211ull;
  if (std::ferror(f.get())) return Fail(plan, i, error);
  *hash = h;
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

}  // namespace

bool FindSameBytes(PackagePlan *plan, XpsError *error) {
  const size_t n = plan->pages.size();
  std::unordered_map<uint64_t, std::vector<uint32_t>> bySize;
  // A page with a part of its own (a TIFF page's container) is not its
  // file's bytes: the pages of one file would all look the same.
  for (size_t i = 0; i < n; i++)
    if (!plan->pages[i].part) bySize[plan->pages[i].size].push_back(uint32_t(i));
  std::vector<uint32_t> storedAs;
  for (auto &group : bySize) {
    const std::vector<uint32_t> &members = group.second;
    if (members.size() < 2) continue;
    // Within a size, the pictures kept so far by hash; a later one with the
    // same hash and the same bytes is stored as the first.
    std::multimap<uint64_t, uint32_t> kept;
    for (uint32_t i : members) {
      uint64_t hash;
      if (!Hash(*plan, i, &hash, error)) return false;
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
