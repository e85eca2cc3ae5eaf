// Plans drawn, written and read back; see zip_plans.h.
#include "zip_plans.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <zlib.h>

#include <random>

#include "memory_sink.h"
#include "raw_deflate.h"

namespace {

// Pieces of part names, and characters beyond ASCII of each UTF-8 length.
const char *const kPieces[] = {"Documents/", "1/", "Pages/", "_rels/", ".fpage", "[", "]", "x",
                               "\xC3\x84", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x93\x84"};
const size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];
// Long names cost what they are long twice over (local and central header):
// a few a plan show the limit.
const int kLongNamesAPlan = 4;

// A name made unique by its index, then pieces to `length` bytes where it
// is given (never cutting a character), ending in "p": a name ending in '/'
// is a folder's, which no part is.
std::string Name(const Draw &draw, size_t index, size_t length) {
  std::string name = std::to_string(index) + "/";
  if (length == 0) {
    for (size_t k = draw() % 6; k > 0; k--) name += kPieces[draw() % kPieceCount];
  } else {
    for (std::string piece = kPieces[draw() % kPieceCount]; name.size() + piece.size() < length;
         piece = kPieces[draw() % kPieceCount])
      name += piece;
    name.append(length > name.size() + 1 ? length - name.size() - 1 : 0, 'p');
  }
  return name + "p";
}

// libarchive gives UTF-8 names by way of the locale's: on this thread
// alone, a UTF-8 one while it reads.
struct Utf8Locale {
  Utf8Locale() : made(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0))), old(made ? uselocale(made) : locale_t(0)) {}
  ~Utf8Locale() {
    if (!made) return;
    uselocale(old);
    freelocale(made);
  }
  Utf8Locale(const Utf8Locale &) = delete;
  Utf8Locale &operator=(const Utf8Locale &) = delete;
  locale_t made, old;
};

struct Reader {
  struct archive *a = archive_read_new();
  ~Reader() { archive_read_free(a); }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  Reader() = default;
  std::string Error() const {
    const char *e = archive_error_string(a);
    return e ? e : "(no reason)";
  }
};

bool ReadOnce(const std::string &archive, const std::vector<PlannedEntry> &plan, bool central,
              std::string *why) {
  const std::string how = central ? "by the central directory: " : "by the local headers: ";
  auto fail = [&](const std::string &text) { return *why = how + text, false; };
  Reader r;
  if (central)
    archive_read_support_format_zip_seekable(r.a);
  else
    archive_read_support_format_zip_streamable(r.a);
  if (archive_read_open_memory(r.a, archive.data(), archive.size()) != ARCHIVE_OK) return fail(r.Error());
  struct archive_entry *entry;
  size_t i = 0;
  int status;
  std::string data, block(65536, '\0');
  while ((status = archive_read_next_header(r.a, &entry)) == ARCHIVE_OK) {
    if (i >= plan.size()) return fail("more entries than " + std::to_string(plan.size()));
    const PlannedEntry &p = plan[i];
    const std::string at = "entry " + std::to_string(i) + ": ";
    const char *name = archive_entry_pathname_utf8(entry);
    if (!name || name != p.name) return fail(at + "named otherwise");
    if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) != la_int64_t(p.data.size()))
      return fail(at + "of another size");
    // The local header has no file attributes: only the directory's mode.
    mode_t mode = archive_entry_mode(entry);
    if (central ? mode != (AE_IFREG | 0666) : archive_entry_filetype(entry) != AE_IFREG)
      return fail(at + "of mode " + std::to_string(mode));
    data.clear();
    la_ssize_t n;
    while ((n = archive_read_data(r.a, &block[0], block.size())) > 0) data.append(block, 0, size_t(n));
    if (n != 0) return fail(at + r.Error());  // a CRC that differs fails here
    if (data != p.data) return fail(at + "other data");
    i++;
  }
  if (status != ARCHIVE_EOF) return fail("entry " + std::to_string(i) + ": " + r.Error());
  if (i != plan.size()) return fail(std::to_string(i) + " entries of " + std::to_string(plan.size()));
  return true;
}

}  // namespace

std::vector<PlannedEntry> DrawPlan(const Draw &draw, size_t count, size_t largest) {
  std::vector<PlannedEntry> plan(count);
  int longNames = 0;
  for (size_t i = 0; i < count; i++) {
    PlannedEntry &p = plan[i];
    uint32_t kind = draw() % 64;
    size_t length = 0;
    if (kind >= 62 && longNames < kLongNamesAPlan) {
      longNames++;
      length = kind == 63 ? kLongestZipName - draw() % 4 : 1 + draw() % kLongestZipName;
    }
    p.name = Name(draw, i, length);
    size_t size = draw() % 4 == 0 ? 0 : draw() % (largest + 1);
    bool text = draw() % 2 == 0;  // text compresses, noise does not
    std::minstd_rand fill(draw());
    p.data.resize(size);
    for (size_t k = 0; k < size; k++) p.data[k] = char(text ? 'a' + fill() % 4 : fill());
    p.deflated = draw() % 2 == 0;
  }
  return plan;
}

bool EntryFor(const PlannedEntry &p, ZipEntry *entry, std::string *stored) {
  *stored = p.deflated ? RawDeflated(p.data) : p.data;
  if (p.deflated && *stored == "<error>") return false;
  entry->deflated = p.deflated;
  // zlib's sum, not the package's own: the reference is apart from the writer.
  entry->crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(p.data.data()), uInt(p.data.size())));
  entry->size = p.data.size();
  entry->stored = stored->size();
  return true;
}

bool WritePlan(const std::vector<PlannedEntry> &plan, uint16_t dosTime, uint16_t dosDate, size_t piece,
               std::string *archive, std::string *reason) {
  MemorySink sink;
  ZipWriter zip(&sink, dosTime, dosDate);
  zip.Reserve(plan.size());
  for (const PlannedEntry &p : plan) {
    ZipEntry e;
    std::string stored;
    if (!EntryFor(p, &e, &stored)) return *reason = "zlib refused to deflate " + p.name, false;
    if (!zip.Begin(p.name, e, reason)) return false;
    size_t step = piece ? piece : stored.size();
    for (size_t at = 0; at < stored.size(); at += step)
      if (!zip.Data(stored.data() + at, std::min(step, stored.size() - at), reason)) return false;
  }
  if (!zip.Finish([&](size_t i) { return plan[i].name; }, reason)) return false;
  *archive = std::move(sink.bytes);
  return true;
}

bool ReadsBackAs(const std::string &archive, const std::vector<PlannedEntry> &plan, std::string *why,
                 bool centralOnly) {
  Utf8Locale utf8;
  if (!utf8.made) return *why = "no C.UTF-8 locale", false;
  return ReadOnce(archive, plan, true, why) && (centralOnly || ReadOnce(archive, plan, false, why));
}
