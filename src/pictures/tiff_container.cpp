// The container of one TIFF page; see tiff_container.h. It keeps the
// source's byte order, so that every copied value and strip means what it
// meant there.
#include "pictures/tiff_container.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "pictures/decode_support.h"
#include "pictures/decoded_part.h"
#include "pictures/tiff_decode.h"

namespace {

const uint16_t kShort = 3, kLong = 4, kRational = 5;
const uint32_t kUnitInch = 2;
const size_t kHeaderSize = 8, kEntrySize = 12;

// One entry of the new IFD.
struct NewEntry {
  uint16_t tag, type;
  uint32_t count;
  std::string made;          // a value made here (or taken from a source entry)
  const TiffCopiedTag *copy;  // a value copied from the source file
  uint32_t at = 0;           // where an out-of-entry value lands in the part
};

struct Writer {
  bool bigEndian;
  std::string *out;
  void Put(uint64_t v, size_t size) {
    for (size_t i = 0; i < size; i++)
      out->push_back(char(v >> (8 * (bigEndian ? size - 1 - i : i)) & 0xFF));
  }
};

std::string Values(bool bigEndian, const uint64_t *v, size_t n, size_t size) {
  std::string s;
  Writer w{bigEndian, &s};
  for (size_t i = 0; i < n; i++) w.Put(v[i], size);
  return s;
}

NewEntry Own(bool bigEndian, uint16_t tag, uint16_t type, std::vector<uint64_t> values) {
  size_t size = type == kShort ? 2 : 4;
  NewEntry e{tag, type, uint32_t(values.size()), Values(bigEndian, values.data(), values.size(), size),
             nullptr};
  if (type == kRational) e.count = uint32_t(values.size() / 2);
  return e;
}

// StripOffsets, or TileOffsets.
uint16_t OffsetsTag(const TiffPage &p) { return p.tiled ? 324 : 273; }

std::vector<NewEntry> Entries(const TiffPage &p) {
  bool be = p.place.bigEndian;
  std::vector<uint64_t> strips(p.strips.size());
  std::vector<NewEntry> e;
  e.push_back(Own(be, 256, kLong, {uint64_t(p.header.width)}));
  e.push_back(Own(be, 257, kLong, {uint64_t(p.header.height)}));
  e.push_back(Own(be, 258, kShort, std::vector<uint64_t>(p.samples, p.bits)));
  e.push_back(Own(be, 259, kShort, {p.compression}));
  e.push_back(Own(be, 262, kShort, {p.photometric}));
  if (p.fillOrder != 1) e.push_back(Own(be, 266, kShort, {p.fillOrder}));
  e.push_back(Own(be, 277, kShort, {p.samples}));
  // The chunks' offsets, made once the layout is known, and their lengths.
  e.push_back(Own(be, OffsetsTag(p), kLong, strips));
  for (size_t i = 0; i < p.strips.size(); i++) strips[i] = p.strips[i].length;
  if (p.tiled) {
    e.push_back(Own(be, 322, kLong, {p.tileWidth}));
    e.push_back(Own(be, 323, kLong, {p.tileLength}));
    e.push_back(Own(be, 325, kLong, strips));
  } else {
    e.push_back(Own(be, 278, kLong, {p.rowsPerStrip}));
    e.push_back(Own(be, 279, kLong, strips));
  }
  e.push_back(Own(be, 282, kRational, {uint64_t(p.header.xdpi), 1}));
  e.push_back(Own(be, 283, kRational, {uint64_t(p.header.ydpi), 1}));
  e.push_back(Own(be, 284, kShort, {1}));
  if (p.compression == 3 && p.faxOptions != 0) e.push_back(Own(be, 292, kLong, {p.faxOptions}));
  if (p.compression == 4 && p.faxOptions != 0) e.push_back(Own(be, 293, kLong, {p.faxOptions}));
  e.push_back(Own(be, 296, kShort, {kUnitInch}));
  if (p.predictor != 1) e.push_back(Own(be, 317, kShort, {p.predictor}));
  if (!p.colourMap.empty())
    e.push_back(Own(be, 320, kShort, std::vector<uint64_t>(p.colourMap.begin(), p.colourMap.end())));
  if (p.alphaKind != 0) e.push_back(Own(be, 338, kShort, {p.alphaKind}));
  for (const TiffCopiedTag &c : p.copied) {
    NewEntry n{c.tag, c.type, c.count, std::string(), &c};
    if (c.inEntry) n.made.assign(reinterpret_cast<const char *>(c.value), size_t(c.bytes));
    e.push_back(n);
  }
  std::sort(e.begin(), e.end(), [](const NewEntry &a, const NewEntry &b) { return a.tag < b.tag; });
  return e;
}

// A value made here (or taken from a source entry) sits in its entry when
// it fits, else after the IFD; a value of the source file comes after those.
bool MadeValue(const NewEntry &e) { return e.copy == nullptr || e.copy->inEntry; }
bool InIfd(const NewEntry &e) { return MadeValue(e) && e.made.size() <= 4; }
bool MadeOutside(const NewEntry &e) { return MadeValue(e) && !InIfd(e); }
bool CopiedOutside(const NewEntry &e) { return !MadeValue(e); }

void AddFile(PicturePart *part, uint64_t offset, uint64_t length) {
  std::vector<Extent> &x = part->extents;
  if (!x.empty() && x.back().kind == Extent::kFile && x.back().offset + x.back().length == offset)
    x.back().length += length;  // strips written back to back are one range
  else
    x.push_back(Extent{Extent::kFile, offset, length});
}

// A page no reader draws as it is: its part is made by decoding it, when
// libtiff can; else it is refused for what the readers would do.
bool DecodedPage(const TiffInput &in, const TiffPageFacts &f, TiffSourcePage *page, std::string *why) {
#ifdef TOXPS_HAVE_TIFF_DECODE
  std::unique_ptr<Decoding> d(new Decoding);
  d->tiffIfd = f.place.ifd;
  std::string cannot;
  if (in.file && ReadTiffDecodedFacts(in.file, f.place.ifd, f.header, &d->facts, &cannot)) {
    // Refused from the header, before anything is decoded or written.
    if (!StoredHeader(d->facts, &page->header, why) || !WithinLimits(d->facts, 0, DecodeLimits(), why))
      return false;
    page->part.reset(new PicturePart);
    page->part->decoding = std::move(d);
    return true;
  }
  *why = f.undrawn + (cannot.empty() ? "" : "; " + cannot);
#else
  *why = f.undrawn;
#endif
  return false;
}

}  // namespace

bool ReadTiffSource(const TiffInput &in, std::vector<TiffSourcePage> *pages, std::string *reason) {
  // Each container is made as its IFD is read. The first page's waits for
  // the walk's end, which tells whether the file is its part as it is; a
  // container that cannot be made is told in page order, after the walk.
  std::vector<TiffPageFacts> facts;
  std::vector<std::unique_ptr<PicturePart>> built;
  TiffPage firstPage;
  size_t unbuilt = SIZE_MAX;  // the first page whose container failed, and why
  std::string why, unbuiltWhy;
  std::function<void(TiffPage &)> each = [&](TiffPage &page) {
    size_t k = built.size();
    built.emplace_back();
    if (page.place.decode || unbuilt != SIZE_MAX) return;
    if (k == 0) {
      firstPage = std::move(page);
      return;
    }
    built[k].reset(new PicturePart);
    if (!BuildTiffContainer(page, built[k].get(), &unbuiltWhy)) unbuilt = k;
  };
  if (!ReadTiffPages(in, &facts, reason, SIZE_MAX, &each)) {
    pages->resize(facts.size());  // the pages before the one that failed
    return false;
  }
  for (size_t k = 0; k < facts.size(); k++) {
    const TiffPageFacts &f = facts[k];
    TiffSourcePage page{f.header, nullptr};
    if (k == unbuilt) {
      *reason = "TIFF page " + std::to_string(k + 1) + ": " + unbuiltWhy;
      return false;
    }
    if (f.place.decode) {
      if (!DecodedPage(in, f, &page, &why)) {
        *reason = "TIFF page " + std::to_string(k + 1) + ": " + why;
        return false;
      }
    } else if (k == 0 && !f.place.unchanged) {
      page.part.reset(new PicturePart);
      if (!BuildTiffContainer(firstPage, page.part.get(), &why)) {
        *reason = "TIFF page 1: " + why;
        return false;
      }
    } else {
      page.part = std::move(built[k]);  // null for a first page that is its file
    }
    pages->push_back(std::move(page));
  }
  return true;
}

bool BuildTiffContainer(const TiffPage &page, PicturePart *part, std::string *reason) {
  std::vector<NewEntry> entries = Entries(page);
  // Where everything lands: the header and the IFD, the values made here,
  // the values copied, then the strips. Values start on even offsets.
  uint64_t at = kHeaderSize + 2 + entries.size() * kEntrySize + 4;
  for (NewEntry &e : entries)
    if (MadeOutside(e)) {
      e.at = uint32_t(at);
      at += e.made.size() + e.made.size() % 2;
    }
  uint64_t made = at;
  for (NewEntry &e : entries)
    if (CopiedOutside(e)) {
      e.at = uint32_t(std::min<uint64_t>(at, UINT32_MAX));
      at += e.copy->bytes + e.copy->bytes % 2;
    }
  std::vector<uint64_t> offsets(page.strips.size());
  for (size_t i = 0; i < page.strips.size(); i++) {
    offsets[i] = at;
    at += page.strips[i].length;
  }
  if (at > UINT32_MAX) {
    char text[96];
    std::snprintf(text, sizeof text, "a page of %llu bytes, too large for a classic TIFF",
                  (unsigned long long)at);
    reason->assign(text);
    return false;
  }
  for (NewEntry &e : entries)
    if (e.tag == OffsetsTag(page)) e.made = Values(page.place.bigEndian, offsets.data(), offsets.size(), 4);

  PicturePart result;
  std::string &m = result.made;
  m.reserve(size_t(made) + 1);
  Writer w{page.place.bigEndian, &m};
  m.append(page.place.bigEndian ? "MM" : "II");
  w.Put(42, 2);
  w.Put(kHeaderSize, 4);
  w.Put(entries.size(), 2);
  for (const NewEntry &e : entries) {
    w.Put(e.tag, 2);
    w.Put(e.type, 2);
    w.Put(e.count, 4);
    if (InIfd(e))
      m.append(e.made).append(4 - e.made.size(), '\0');
    else
      w.Put(e.at, 4);
  }
  w.Put(0, 4);  // the only IFD
  for (const NewEntry &e : entries)
    if (MadeOutside(e)) {
      m.append(e.made);
      if (e.made.size() % 2) m.push_back('\0');
    }
  m.push_back('\0');  // the pad after an odd copied value
  result.extents.push_back(Extent{Extent::kMade, 0, made});
  for (const NewEntry &e : entries)
    if (CopiedOutside(e)) {
      AddFile(&result, e.copy->offset, e.copy->bytes);
      if (e.copy->bytes % 2) result.extents.push_back(Extent{Extent::kMade, made, 1});
    }
  for (const TiffStrip &s : page.strips) AddFile(&result, s.offset, s.length);
  *part = std::move(result);
  return true;
}
