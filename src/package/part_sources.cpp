// libzip 1.7 copies a source's data unchanged when the source says it is
// already compressed with the entry's method, and takes the CRC and sizes
// from its stat; a stored picture gets libzip's own CRC on the way through.
#include "package/part_sources.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "package/picture_feed.h"
#include "package/text_feed.h"

// libzip reads one source at a time, so its sources share the texts made
// ahead, the pictures' read-ahead, the one text being copied and the error
// of the one that failed: a source itself is a few numbers, as libzip holds
// every source until the archive closes.
class SourceShared {
 public:
  SourceShared(const PackagePlan &plan, XpsEvents *events, const WritingHelpers &helpers)
      : plan(plan), events(events), texts(plan, helpers.texts),
        feed(plan.pages, helpers.pictures, &plan.storedAs, &plan.sharedHashes) {
    zip_error_init(&error);
  }
  ~SourceShared() { zip_error_fini(&error); }
  SourceShared(const SourceShared &) = delete;
  SourceShared &operator=(const SourceShared &) = delete;

  // Asked as each part opens: a stop request ends the archive between parts.
  bool Stopped() const { return events && events->StopRequested(); }
  const PackagePlan &plan;
  XpsEvents *events;
  TextFeed texts;
  PictureFeed feed;
  const MadeText *made = nullptr;  // the text of `holder`, until texts is asked again
  const void *holder = nullptr;    // the text source whose bytes `made` holds
  size_t read = 0;                 // how much of them libzip has taken
  zip_error_t error;               // the last failure's, which libzip asks for at once
  bool pictureFailed = false;      // then at failedPage, for failure's reason
  size_t failedPage = 0;
  FeedFailure failure;
};

std::unique_ptr<SourceShared, void (*)(SourceShared *)> NewSourceShared(
    const PackagePlan &plan, XpsEvents *events, const WritingHelpers &helpers) {
  return {new SourceShared(plan, events, helpers), [](SourceShared *d) { delete d; }};  // may throw, before any work
}

bool PictureFailure(const SourceShared *shared, XpsError *error) {
  if (!shared->pictureFailed) return false;
  const PlannedPage &page = shared->plan.pages[shared->failedPage];
  *error = XpsError{PageSubject(shared->failedPage + 1, page.source), shared->failure.Reason(page)};
  return true;
}

namespace {

zip_int64_t Fail(SourceShared *shared, int zipError, int systemError = 0) {
  zip_error_set(&shared->error, zipError, systemError);
  return -1;
}

// What both kinds of source answer: reading, their size and their errors.
zip_int64_t Supported() {
  return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                        ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
}

// A libzip source over `state`, which it then owns; null (state freed) when
// it cannot be made, with the archive's error saying why.
template <typename State>
zip_source_t *NewSource(zip_t *zip, State *state, zip_source_callback callback) {
  if (!state) {
    zip_error_set(zip_get_error(zip), ZIP_ER_MEMORY, 0);
    return nullptr;
  }
  zip_source_t *source = zip_source_function(zip, callback, state);
  if (!source) delete state;
  return source;
}

template <typename State, typename... Args> State *Allocated(Args &&...args) {
  try {
    return new State{std::forward<Args>(args)...};
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

// ---- texts

// Its sizes and CRC stay from the first look until the archive closes; the
// bytes are asked for again should another text have been asked for since.
// Texts are kept below 4 GB, which a 32-bit size says.
struct TextSource {
  SourceShared *shared;
  uint32_t part;  // in the plan's parts
  uint32_t size, compressedSize, crc;  // compressedSize 0: not made yet
};

bool Make(TextSource *s) {
  SourceShared *d = s->shared;
  if (d->holder == s) return true;
  d->holder = nullptr;
  const MadeText &made = d->texts.Text(s->part);
  if (made.size > UINT32_MAX || made.deflated.size() > UINT32_MAX) return false;
  d->made = &made;
  d->holder = s;
  s->size = uint32_t(made.size);
  s->compressedSize = uint32_t(made.deflated.size());  // never 0: deflate writes at least a block
  s->crc = made.crc;
  return true;
}

zip_int64_t Stat(TextSource *s, void *data, zip_uint64_t length) {
  if (length < sizeof(zip_stat_t)) return Fail(s->shared, ZIP_ER_INVAL);
  if (s->compressedSize == 0 && !Make(s)) return Fail(s->shared, ZIP_ER_MEMORY);
  zip_stat_t *st = static_cast<zip_stat_t *>(data);
  zip_stat_init(st);
  st->size = s->size;
  st->comp_size = s->compressedSize;
  st->crc = s->crc;
  st->comp_method = ZIP_CM_DEFLATE;
  st->encryption_method = ZIP_EM_NONE;
  st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
              ZIP_STAT_ENCRYPTION_METHOD;
  return sizeof(zip_stat_t);
}

zip_int64_t TextCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command) {
  TextSource *s = static_cast<TextSource *>(state);
  SourceShared *d = s->shared;
  try {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        if (d->Stopped()) return Fail(d, ZIP_ER_CANCELLED);
        if (!Make(s)) return Fail(d, ZIP_ER_MEMORY);
        d->read = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        if (d->holder != s && !Make(s)) return Fail(d, ZIP_ER_MEMORY);
        const std::string &bytes = d->made->deflated;
        size_t n = size_t(std::min<zip_uint64_t>(length, bytes.size() - d->read));
        std::memcpy(data, bytes.data() + d->read, n);
        d->read += n;
        return zip_int64_t(n);
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: return Stat(s, data, length);
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&d->error, data, length);
      case ZIP_SOURCE_FREE:
        if (d->holder == s) d->holder = nullptr;
        delete s;
        return 0;
      case ZIP_SOURCE_SUPPORTS: return Supported();
      default: return Fail(d, ZIP_ER_OPNOTSUPP);
    }
  } catch (const std::bad_alloc &) {  // libzip is C: nothing may be thrown through it
    return Fail(d, ZIP_ER_MEMORY);
  }
}

// ---- pictures

// A picture's bytes come from the feed, which reads them ahead in the
// archive's order; the source only knows its page.
struct PictureSource {
  SourceShared *shared;
  size_t page;
  bool ended;  // libzip has had the last byte since it opened the source
};

// The first failure is the one that stops the archive, and its reason.
zip_int64_t Failed(PictureSource *s, const FeedFailure &failure) {
  SourceShared *d = s->shared;
  if (!d->pictureFailed) {  // the first is the one that stops the archive
    d->pictureFailed = true;
    d->failedPage = s->page;
    d->failure = failure;
  }
  return Fail(d, failure.zipError, int(failure.system.code));
}

zip_int64_t PictureRead(PictureSource *s, void *data, zip_uint64_t length) {
  FeedFailure failure;
  size_t max = size_t(std::min<zip_uint64_t>(length, SIZE_MAX));
  long long n = s->shared->feed.Read(s->page, data, max, &failure);
  s->ended = n == 0;
  if (n >= 0) return zip_int64_t(n);
  return Failed(s, failure);
}

// libzip closes a source once it has copied it, or given up on it: only a
// picture read to its end is in the archive.
void PictureClosed(PictureSource *s) {
  bool written = s->ended;
  s->ended = false;
  XpsEvents *events = s->shared->events;
  if (!written || !events) return;
  const PackagePlan &plan = s->shared->plan;
  const PlannedPage &page = plan.pages[s->page];
  try {
    FeedFailure ignored;  // the part is made and held: its size is at hand
    long long size = s->shared->feed.Size(s->page, &ignored);
    events->WrittenIn(s->page + 1, plan.pages.size(), page.source, uint64_t(std::max(size, 0LL)),
                      PictureForm(page));
    // The pictures after it that are stored as an earlier one are in the
    // archive too: their bytes are.
    for (size_t j = s->page + 1; j < plan.pages.size() && plan.StoredAs(j) != j; j++)
      events->WrittenAs(j + 1, plan.pages.size(), plan.pages[j].source, plan.StoredAs(j) + 1);
  } catch (...) {  // libzip is C: nothing may be thrown through it
  }
}

zip_int64_t PictureCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command) {
  PictureSource *s = static_cast<PictureSource *>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN: return s->shared->Stopped() ? Fail(s->shared, ZIP_ER_CANCELLED) : 0;
    case ZIP_SOURCE_CLOSE:
      PictureClosed(s);
      return 0;
    case ZIP_SOURCE_READ: return PictureRead(s, data, length);
    case ZIP_SOURCE_STAT: {
      if (length < sizeof(zip_stat_t)) return Fail(s->shared, ZIP_ER_INVAL);
      // A part made by decoding is made now, if it is not yet: libzip asks
      // just before it copies it, and its header states the size.
      FeedFailure failure;
      long long size = s->shared->feed.Size(s->page, &failure);
      if (size < 0) return Failed(s, failure);
      zip_stat_t *st = static_cast<zip_stat_t *>(data);
      zip_stat_init(st);
      st->size = zip_uint64_t(size);
      st->comp_method = ZIP_CM_STORE;
      st->encryption_method = ZIP_EM_NONE;
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->shared->error, data, length);
    case ZIP_SOURCE_FREE:
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS: return Supported();
    default: return Fail(s->shared, ZIP_ER_OPNOTSUPP);
  }
}

}  // namespace

zip_source_t *NewTextSource(zip_t *zip, size_t part, SourceShared *shared) {
  return NewSource(zip, Allocated<TextSource>(shared, uint32_t(part), 0u, 0u, 0u), TextCallback);
}

zip_source_t *NewPictureSource(zip_t *zip, size_t page, SourceShared *shared) {
  return NewSource(zip, Allocated<PictureSource>(shared, page, false), PictureCallback);
}
