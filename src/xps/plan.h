// Planning a package: every source's header read once, and the list of parts
// the archive will hold, in archive order. Nothing is written while planning.
#ifndef TOXPS_XPS_PLAN_H
#define TOXPS_XPS_PLAN_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xps/document_time.h"
#include "pictures/image_header.h"
#include "pictures/picture_part.h"
#include "xps/xps.h"

namespace platform {
struct FileIdentity;  // platform/platform.h
}

// A page's file name: the caller's own string in the SourceList the plan
// was made from, which outlives the plan, never a copy (that would be 32
// bytes a page more, as much again as the list itself).
class SourceName {
 public:
  SourceName &operator=(const std::string &name) {
    name_ = &name;
    return *this;
  }
  SourceName &operator=(std::string &&) = delete;  // a temporary would not outlive the plan
  operator const std::string &() const { return name_ ? *name_ : Empty(); }
  const std::string &str() const { return *this; }
  const char *data() const { return str().data(); }
  size_t size() const { return str().size(); }

 private:
  static const std::string &Empty();
  const std::string *name_ = nullptr;
};
inline bool operator==(const SourceName &a, const SourceName &b) { return a.str() == b.str(); }
inline bool operator!=(const SourceName &a, const SourceName &b) { return !(a == b); }

struct PlannedPage {
  SourceName source;  // the UTF-8 name the file is opened by
  uint64_t size = 0;   // the file's bytes, when the plan read it
  ImageHeader header;
  // The picture part when it is not simply the whole file; null for a JPEG
  // or PNG as it is, so that whole-file pages hold no list. A header reader
  // whose format needs one (a TIFF page: a new header, then its strips; a
  // decoded picture: its decoding) sets it with the header, the plan one
  // restating a resolution; the read-ahead then copies its extents in
  // order, the entry's size is PartSize(), and its first extent must begin
  // as StartsAs(header.format) says (pictures/image_header.h).
  std::unique_ptr<PicturePart> part;
  // The further pages of a file of several (a TIFF file), while the headers
  // are read; the plan then lists them after this one.
  std::unique_ptr<std::vector<PlannedPage>> more;
  uint32_t pageOfFile = 0;  // 0 for a file's first (or only) page, then 1, 2, ...

  uint64_t PartSize() const { return part ? part->Size() : size; }
};

enum class PartContent : uint8_t {
  kFixedText,  // kFixedParts[index], or the form this document needs
  kCoreProperties,
  kDocument,   // the fixed document listing every page
  kStructure,  // the outline
  kImage,      // pages[index]'s picture: its file unchanged, or its part
  kPageRels,   // page index + 1's relationships
  kPage,       // page index + 1's markup
};

struct PlannedPart {
  PartContent content;
  bool deflate;  // pictures are stored: they hardly deflate
  uint32_t index;
};

// The parts in archive order: a few texts, then an image part for each
// picture with a part of its own, the pages' relationships and the pages.
// Told by position rather than listed, as a list would hold three for
// every page.
class PartList {
 public:
  // `pictures` the pictures with a part of their own, in order, or empty
  // when every one of `count` has.
  void Set(std::vector<PlannedPart> head, size_t count, std::vector<uint32_t> pictures,
           size_t pages);
  size_t size() const { return head_.size() + images_ + 2 * pages_; }
  bool empty() const { return size() == 0; }
  PlannedPart operator[](size_t i) const;

  class Iterator {
   public:
    Iterator(const PartList *list, size_t at) : list_(list), at_(at) {}
    PlannedPart operator*() const { return (*list_)[at_]; }
    Iterator &operator++() { return ++at_, *this; }
    bool operator!=(const Iterator &other) const { return at_ != other.at_; }

   private:
    const PartList *list_;
    size_t at_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

 private:
  std::vector<PlannedPart> head_;
  size_t images_ = 0, pages_ = 0;
  std::vector<uint32_t> pictures_;  // empty: image part k is picture k's
};

struct PackagePlan {
  XpsOptions options;
  DocumentTime time;  // every entry's date, and the properties' dates: the caller's
  bool hasPng = false, hasTiff = false;
  // The pictures in the order they are shown, a page each unless the
  // options put several on a page.
  std::vector<PlannedPage> pages;
  // Empty, or for each picture the one whose part holds its bytes: itself,
  // or an earlier picture of the same file or the same bytes.
  std::vector<uint32_t> storedAs;
  // The pictures joined by comparing their bytes (a part and those stored
  // as it), with the hash of those bytes (xps/stored_once.h), ascending by
  // picture: the copy checks the parts it copies as it reads them, and the
  // others once it is done, since nothing else reads those files again.
  struct SharedHash {
    uint32_t picture;
    uint64_t hash;
  };
  std::vector<SharedHash> sharedHashes;
  PartList parts;

  size_t PicturesPerPage() const { return options.PicturesPerPage(); }
  size_t PageCount() const { return options.PagesFor(pages.size()); }
  uint32_t StoredAs(size_t picture) const {
    return storedAs.empty() ? uint32_t(picture) : storedAs[picture];
  }
};

// Reads every source's header, on up to `threads` helpers (as
// XpsContext::threads, writer/writer.h), and lists the parts. The plan's
// pages name their files by the strings of `sources`, which must outlive it. False, with the
// first source that cannot be used and why, when the plan cannot be made; a
// source that is the file `destination` names (when not null) is one.
bool PlanPackage(const SourceList &sources, const platform::FileIdentity *destination,
                 const XpsOptions &options, XpsEvents *events, int threads, PackagePlan *plan,
                 XpsError *error);

// Whether a page's part is made by decoding its file (pictures/decoded_part.h).
inline bool IsDecodedPage(const PlannedPage &page) { return page.part && page.part->decoding; }

// How a page's picture is stored: "stored unchanged", "new TIFF header",
// "with a JFIF segment stating its resolution", "as PNG, from GIF", ...
std::string PictureForm(const PlannedPage &page);

// The note told after a written document whose pages include decoded ones:
// how many, from which kinds, and how many from lossy data. False when none.
bool DecodedSummary(const PackagePlan &plan, XpsNote *note);

// The part's entry name, made when it is needed: a name per part held for
// the whole call would cost more than the rest of the plan.
std::string PartName(const PackagePlan &plan, const PlannedPart &part);

// The text of a built part (everything but kImage), made on demand.
std::string PartText(const PackagePlan &plan, const PlannedPart &part);
// The same text given to `piece` in order: the document's list of pages
// (some 55 bytes a page) a few thousand pages at a time, any other whole.
void PartTextPieces(const PackagePlan &plan, const PlannedPart &part,
                    const std::function<void(const std::string &)> &piece);

#endif
