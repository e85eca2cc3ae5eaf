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
// never meet a large text. A text is given in pieces and its output grows
// as it comes, so that neither the document's list of pages (some 55 bytes
// a page) nor room for it undeflated is held at once; zlib's output does
// not depend on how its input or output are cut.
class DeflateStream {
 public:
  DeflateStream() { std::memset(&z_, 0, sizeof z_); }
  ~DeflateStream() {
    if (ready_) deflateEnd(&z_);
  }
  DeflateStream(const DeflateStream &) = delete;
  DeflateStream &operator=(const DeflateStream &) = delete;

  bool Begin(std::string *out) {
    if (!ready_)
      ready_ = deflateInit2(&z_, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL,
                            Z_DEFAULT_STRATEGY) == Z_OK;  // libzip's, which every document was made with
    out->clear();
    used_ = 0;
    return ready_ && deflateReset(&z_) == Z_OK;
  }
  bool Add(const std::string &piece, std::string *out) { return Feed(piece, Z_NO_FLUSH, out); }
  bool End(std::string *out) {
    bool ok = Feed(std::string(), Z_FINISH, out);
    out->resize(used_);
    return ok;
  }

 private:
  bool Feed(const std::string &piece, int flush, std::string *out) {
    z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data()));
    z_.avail_in = uInt(piece.size());
    for (;;) {
      if (used_ == out->size()) out->resize(std::max<size_t>(2 * out->size(), size_t(4) << 10));
      z_.next_out = reinterpret_cast<Bytef *>(&(*out)[used_]);
      z_.avail_out = uInt(out->size() - used_);
      int r = deflate(&z_, flush);
      bool full = z_.avail_out == 0;
      used_ = out->size() - z_.avail_out;
      if (r == Z_STREAM_END) return flush == Z_FINISH;
      if (r != Z_OK && !(r == Z_BUF_ERROR && full)) return false;
      if (!full && flush == Z_NO_FLUSH && z_.avail_in == 0) return true;  // all of it taken
      if (!full) return false;  // neither done nor out of room: zlib refused it
    }
  }

  z_stream z_;
  bool ready_ = false;
  size_t used_ = 0;  // bytes of the output written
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
    std::string text;  // the text while it is small
    bool large = false, ok = true;
    uLong crc = crc32(0, nullptr, 0);
    uint64_t size = 0;
    PartTextPieces(plan, plan.parts[part], [&](const std::string &piece) {
      crc = crc32(crc, reinterpret_cast<const Bytef *>(piece.data()), uInt(piece.size()));
      size += piece.size();
      if (large) {
        ok = ok && large_.Add(piece, &out->deflated);
        return;
      }
      text.append(piece);
      if (text.size() <= kSmallText) return;
      large = true;
      ok = large_.Begin(&out->deflated) && large_.Add(text, &out->deflated);
      std::string().swap(text);
    });
    if (large) {
      ok = ok && large_.End(&out->deflated);
    } else {
      // Through room for the worst case, kept here: a thousand texts ahead
      // each hold only their own bytes.
      small_.Deflate(text, &room_);
      out->deflated.assign(room_);
    }
    out->size = size;
    out->crc = uint32_t(crc);
    return ok;
  }

 private:
  FixedDeflater small_;
  DeflateStream large_;
  std::string room_;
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
