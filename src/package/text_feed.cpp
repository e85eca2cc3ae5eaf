// The built parts' texts, made ahead; see text_feed.h.
#include "package/text_feed.h"

#include "xps/thread_budget.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "package/fixed_deflate.h"
#include "platform/work.h"

namespace {

// Texts an item, and items made ahead: a page's two texts take a few
// microseconds, so an item is a few dozen of them. The archive holds every
// picture before the pages' texts, so the helpers make the first thousand
// (some 300 KB) while the pictures are copied.
const size_t kRunTexts = 32;
const size_t kRuns = 32;
// Below this many texts a helper would not pay for its start.
const size_t kFewTexts = 2 * kRunTexts;
// A deflated text kept longer than this is let go once used: the document's
// list of pages may be large, the pages' texts are a few hundred bytes.
const size_t kKeptCapacity = size_t(64) << 10;

// The large texts (document, tickets) go through one zlib stream, set up on
// the first and reset for each: a stream is some 400 KB, and most makers
// never meet a large text.
class DeflateStream {
 public:
  DeflateStream() { std::memset(&z_, 0, sizeof z_); }
  ~DeflateStream() {
    if (ready_) deflateEnd(&z_);
  }
  DeflateStream(const DeflateStream &) = delete;
  DeflateStream &operator=(const DeflateStream &) = delete;

  bool Deflate(const std::string &text, std::string *out) {
    if (!ready_)
      ready_ = deflateInit2(&z_, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL,
                            Z_DEFAULT_STRATEGY) == Z_OK;  // as libzip's own
    if (!ready_ || deflateReset(&z_) != Z_OK) return false;
    out->resize(deflateBound(&z_, uLong(text.size())));
    z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z_.avail_in = uInt(text.size());
    z_.next_out = reinterpret_cast<Bytef *>(&(*out)[0]);
    z_.avail_out = uInt(out->size());
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return false;
    out->resize(out->size() - z_.avail_out);
    return true;
  }

 private:
  z_stream z_;
  bool ready_ = false;
};

// Up to this size (every page's markup and relationships, a few hundred
// bytes) the fixed codes come within some 12 % of zlib's best at a fraction of
// its time; on longer texts, such as the document's list of pages, zlib's own
// codes gain more.
const size_t kSmallText = 1024;

// Makes texts on one thread: a helper's, or the caller's.
class TextMaker {
 public:
  // False when zlib fails; throws std::bad_alloc.
  bool Make(const PackagePlan &plan, size_t part, MadeText *out) {
    std::string text = PartText(plan, plan.parts[part]);
    if (text.size() > kSmallText) {
      if (!large_.Deflate(text, &out->deflated)) return false;
    } else {
      small_.Deflate(text, &out->deflated);
    }
    out->size = text.size();
    out->crc = uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(text.data()),
                              uInt(text.size())));
    return true;
  }

 private:
  FixedDeflater small_;
  DeflateStream large_;
};

// One item: the next texts in archive order.
struct Run {
  size_t count = 0;
  uint32_t part[kRunTexts];
  bool made[kRunTexts];
  MadeText text[kRunTexts];
};

}  // namespace

struct TextFeed::Impl {
  Impl(const PackagePlan &p, size_t helpers)
      : plan(p), makers(helpers), ring(helpers ? kRuns : 0),
        work(helpers, kRuns, [this](uint64_t item) { return Fill(item); }) {}
  ~Impl() { work.Stop(); }

  bool Fill(uint64_t item);
  bool Lay(Run &r);
  void AddAhead();
  void Release(Run &r);

  const PackagePlan &plan;
  std::vector<TextMaker> makers;  // by item % their count, each on one thread
  std::vector<Run> ring;          // run k at k % kRuns
  TextMaker here;                 // the caller's, for what was not made ahead
  MadeText own;

  // The caller's: where the next run begins, and the run held.
  size_t nextPart = 0;
  uint64_t current = 0;
  bool holding = false;

  platform::Work work;  // last: stopped before what its items use goes
};

// A helper's item. A text it cannot make is made again by the caller, who
// then says why; so the item itself never fails.
bool TextFeed::Impl::Fill(uint64_t item) {
  Run &r = ring[item % kRuns];
  TextMaker &maker = makers[item % makers.size()];
  for (size_t k = 0; k < r.count; k++) {
    try {
      r.made[k] = maker.Make(plan, r.part[k], &r.text[k]);
    } catch (const std::bad_alloc &) {
      r.made[k] = false;
    }
  }
  return true;
}

bool TextFeed::Impl::Lay(Run &r) {
  r.count = 0;
  for (; nextPart < plan.parts.size() && r.count < kRunTexts; nextPart++)
    if (plan.parts[nextPart].content != PartContent::kImage) r.part[r.count++] = uint32_t(nextPart);
  return r.count > 0;
}

void TextFeed::Impl::AddAhead() {
  while (work.Added() < current + kRuns) {
    Run &r = ring[work.Added() % kRuns];
    if (!Lay(r)) return;
    work.Add(size_t(work.Added() % makers.size()));
  }
}

void TextFeed::Impl::Release(Run &r) {
  for (size_t k = 0; k < r.count; k++)
    if (r.text[k].deflated.capacity() > kKeptCapacity) std::string().swap(r.text[k].deflated);
}

TextFeed::TextFeed(const PackagePlan &plan, size_t helpers) : impl_(new Impl(plan, helpers)) {}

TextFeed::~TextFeed() = default;

bool TextFeed::ManyTexts(const PackagePlan &plan) {
  size_t texts = 0;
  for (const PlannedPart &part : plan.parts) texts += part.content != PartContent::kImage;
  return texts >= kFewTexts;
}

size_t TextFeed::HelpersFor(const PackagePlan &plan, int threads) {
  CallShape shape;
  shape.manyTexts = ManyTexts(plan);
  return ShareThreads(threads, shape).textMakers;
}

const MadeText &TextFeed::Text(size_t part) {
  Impl &m = *impl_;
  while (!m.ring.empty()) {
    if (!m.holding) {
      m.AddAhead();
      if (m.current >= m.work.Added()) break;  // every text was handed out
      m.work.Retire();
      m.holding = true;
    }
    Run &r = m.ring[m.current % kRuns];
    if (part < r.part[0]) break;  // asked out of order: made here
    if (part <= r.part[r.count - 1]) {
      for (size_t k = 0; k < r.count; k++)
        if (r.part[k] == part && r.made[k]) return r.text[k];
      break;
    }
    m.Release(r);
    m.holding = false;
    m.current++;
  }
  if (m.own.deflated.capacity() > kKeptCapacity) std::string().swap(m.own.deflated);
  if (!m.here.Make(m.plan, part, &m.own)) throw std::bad_alloc();
  return m.own;
}
