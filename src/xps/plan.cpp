// The plan: which parts, in which order, from which headers.
#include "xps/plan.h"

#include <utility>

#include <algorithm>

#include "xps/core_properties.h"
#include "pictures/jfif_segment.h"
#include "pictures/png_phys.h"
#include "xps/outline.h"
#include "xps/stored_once.h"
#include "xps/part_names.h"
#include "xps/source_headers.h"
#include "xps/xps_internal.h"

namespace {

// libjpeg's lines for one page, each told as it printed it. When the page
// failed and the last line is the reason, that line is the library's error.
void NoteLibraryLines(XpsEvents *events, size_t page, const std::string &source,
                      const SourceRead &read) {
  for (size_t at = 0; at < read.kept.size();) {
    size_t end = read.kept.find('\n', at);
    if (end == std::string::npos) end = read.kept.size();
    std::string line = read.kept.substr(at, end - at);
    at = end + 1;
    // True whether or not the text ends in a newline: for "a\nb\n" the second line leaves `at` at
    // 4, the size; without the final newline it would be one past the size.
    bool last = at >= read.kept.size();
    XpsNote::Kind kind = last && !read.ok && line == read.reason ? XpsNote::Kind::kLibraryError
                                                                 : XpsNote::Kind::kLibraryWarning;
    events->Note(XpsNote{kind, page, source, std::move(line)});
  }
}

// The order readers and earlier documents know: fixed parts, the document,
// then all images, all page relationships, all pages.
void ListParts(PackagePlan *plan) {
  std::vector<PlannedPart> head;
  for (int i = 0; i < kFixedPartCount; i++) head.push_back(PlannedPart{PartContent::kFixedText, true, uint32_t(i)});
  if (HasCoreProperties(plan->options)) head.push_back(PlannedPart{PartContent::kCoreProperties, true, 0});
  head.push_back(PlannedPart{PartContent::kDocument, true, 0});
  if (plan->options.outline) head.push_back(PlannedPart{PartContent::kStructure, true, 0});
  std::vector<uint32_t> pictures;
  if (!plan->storedAs.empty())
    for (size_t i = 0; i < plan->pages.size(); i++)
      if (plan->StoredAs(i) == i) pictures.push_back(uint32_t(i));
  plan->parts.Set(std::move(head), plan->pages.size(), std::move(pictures), plan->PageCount());
}

// What the document holds of each format, and the warnings of a page some
// readers may not show as meant.
void NotePage(PackagePlan *plan, XpsEvents *events, size_t number, const std::string &source,
              const ImageHeader &h) {
  plan->hasPng |= h.format == ImageFormat::kPng;
  plan->hasTiff |= h.format == ImageFormat::kTiff;
  if (!events) return;
  if (h.format == ImageFormat::kJpeg && h.colour == ColourModel::kCmyk)
    events->Note(XpsNote{XpsNote::Kind::kWarning, number, source,
                         "CMYK JPEG data, which some XPS readers (libgxps before 0.3.3) "
                         "show as no picture at all"});
  if (h.cutShort)
    events->Note(XpsNote{XpsNote::Kind::kWarning, number, source,
                         "a JPEG file that ends before its end marker: the readers show the "
                         "picture cut short"});
  if (h.format == ImageFormat::kTiff && h.alpha)
    events->Note(XpsNote{XpsNote::Kind::kWarning, number, source,
                         "a TIFF picture with transparency, which MuPDF shows over white "
                         "and libgxps over black"});
}

// The further pages of files of several, each after its file's first.
bool Unfold(PackagePlan *plan, size_t extra, XpsError *error) {
  if (plan->pages.size() + extra > size_t(INT32_MAX / 3)) {
    *error = XpsError{"the document", "too many pages", XpsErrorKind::kSource};
    return false;
  }
  std::vector<PlannedPage> pages;
  pages.reserve(plan->pages.size() + extra);
  for (PlannedPage &p : plan->pages) {
    std::unique_ptr<std::vector<PlannedPage>> more = std::move(p.more);
    pages.push_back(std::move(p));
    if (!more) continue;
    uint32_t k = 0;
    for (PlannedPage &q : *more) {
      pages.push_back(std::move(q));
      pages.back().pageOfFile = ++k;
    }
  }
  plan->pages = std::move(pages);
  return true;
}

// With the option, each JPEG that libgxps would size otherwise gets MuPDF's
// resolution stated in JFIF; without it, the caller is told how many there are.
// A PNG libpng would size otherwise gets it stated in its pHYs, with the option.
// A resolution past JFIF's 16 bits cannot be stated there, so the option
// cannot mend that page: it is told apart, as the count's advice would not help.
void NoteUnstatable(XpsEvents *events, size_t number, const PlannedPage &page) {
  if (!events) return;
  events->Note(XpsNote{XpsNote::Kind::kWarning, number, page.source,
                       "a resolution of " + std::to_string(page.header.xdpi) + " x " +
                           std::to_string(page.header.ydpi) +
                           " dpi, which JFIF cannot state: libgxps shows it at another size "
                           "than MuPDF"});
}

void StateResolutionsInJfif(PackagePlan *plan, XpsEvents *events) {
  size_t unlike = 0;
  for (size_t i = 0; i < plan->pages.size(); i++) {
    PlannedPage &page = plan->pages[i];
    if (page.part && page.part->decoding && page.part->decoding->facts.rebuildsJpeg) {
      // A JPEG rebuilt from JPEG XL: its segment is stated as it is written.
      Decoding &d = *page.part->decoding;
      d.jpeg = page.header;
      d.statesJfif = plan->options.jfif && SizedAlikeOnlyWithJfif(page.header) &&
                     WithJfifSegment(page.header, page.size) != nullptr;
      if (!d.statesJfif && SizedAlikeOnlyWithJfif(page.header)) {
        unlike++;
        if (plan->options.jfif) NoteUnstatable(events, i + 1, page);
      }
      continue;
    }
    if (page.part) continue;
    if (SizedAlikeOnlyWithPhys(page.header)) {
      if (plan->options.jfif) page.part = WithPhysRestated(page.header, page.size);
      continue;
    }
    if (!SizedAlikeOnlyWithJfif(page.header)) continue;
    if (plan->options.jfif) page.part = WithJfifSegment(page.header, page.size);
    if (page.part) continue;
    unlike++;
    if (plan->options.jfif) NoteUnstatable(events, i + 1, page);
  }
  if (unlike && !plan->options.jfif && events)
    events->Note(XpsNote{XpsNote::Kind::kSizedOnlyWithJfif, unlike, std::string(), std::string()});
}

// The IFDs of a TIFF file may all name the same strips: a file of a
// megabyte would be copied into thousands of pages. What the parts of one
// file (one name, as listed) copy of it, each part counted once, may be its
// size again, or 64 MiB where that is more, over the file itself: room for
// the tables, maps and profiles its pages may share; strips shared by pages
// whose parts differ (or any pages, each stored apart) go past it.
bool BoundCopies(const PackagePlan &plan, XpsError *error) {
  const uint64_t kShared = uint64_t(64) << 20;
  for (size_t first = 0, end; first < plan.pages.size(); first = end) {
    uint64_t copied = 0;
    for (end = first; end < plan.pages.size() && (end == first || plan.pages[end].pageOfFile > 0); end++) {
      const PlannedPage &page = plan.pages[end];
      if (!page.part || plan.StoredAs(end) != end) continue;
      for (const Extent &x : page.part->extents)
        if (x.kind == Extent::kFile) copied += x.length;
    }
    const PlannedPage &page = plan.pages[first];
    if (copied <= page.size + std::max(page.size, kShared)) continue;
    *error = XpsError{PageSubject(first + 1, page.source),
                      "TIFF pages that share their strips: the document would copy " +
                          std::to_string(copied) + " bytes of this file of " + std::to_string(page.size),
                      XpsErrorKind::kSource};
    return false;
  }
  return true;
}

}  // namespace

bool PlanPackage(const SourceList &sources, const platform::FileIdentity *destination,
                 const XpsOptions &options, XpsEvents *events, int threads, PackagePlan *plan,
                 XpsError *error) {
  if (sources.size() > size_t(INT32_MAX / 3)) {
    *error = XpsError{"the document", "too many pictures", XpsErrorKind::kUsage};
    return false;
  }
  plan->options = options;
  plan->pages.resize(sources.size());
  // Pages before the source being visited: a TIFF file may give several.
  size_t before = 0, extra = 0;
  auto visit = [&](size_t i, const SourceRead &read) {
    size_t number = before + 1;
    if (events) NoteLibraryLines(events, number, sources[i], read);
    if (!read.ok) {
      if (events && read.openFailed)
        events->Note(XpsNote{XpsNote::Kind::kCannotOpen, number, sources[i], sources[i]});
      *error = XpsError{PageSubject(number + read.pagesBefore, sources[i]), read.reason,
                        XpsErrorKind::kSource};
      return false;
    }
    const PlannedPage &first = plan->pages[i];
    size_t count = 1 + (first.more ? first.more->size() : 0);
    extra += count - 1;
    for (size_t k = 0; k < count; k++) {
      const PlannedPage &page = k == 0 ? first : (*first.more)[k - 1];
      if (options.unchangedOnly && IsDecodedPage(page) && !page.part->decoding->facts.rebuildsJpeg) {
        *error = XpsError{PageSubject(number + k, sources[i]),
                          std::string("a ") + SourceKindName(page.part->decoding->facts.kind) +
                              " picture, which is stored only as PNG of its decoded samples, not "
                              "unchanged (unchanged-only)",
                          XpsErrorKind::kSource};
        return false;
      }
      NotePage(plan, events, number + k, sources[i], page.header);
      if (events) events->Planned(number + k, sources.size() + extra, sources[i]);
    }
    before += count;
    if (events && events->StopRequested()) return *error = StoppedError(), false;
    return true;
  };
  if (!ReadSourceHeaders(sources, destination, &plan->pages, threads, visit)) return false;
  if (extra > 0 && !Unfold(plan, extra, error)) return false;
  StateResolutionsInJfif(plan, events);
  // After every part is made, so that pictures are joined by the bytes they
  // are written as.
  if (options.storeOnce && !FindSameBytes(plan, threads, error)) return false;
  if (!BoundCopies(*plan, error)) return false;
  ListParts(plan);
  return true;
}

namespace {

// The page size the job ticket names, in micrometres; none for pages of
// their pictures' own sizes.
std::string JobTicket(const XpsOptions &o) {
  if (o.pagePerPicture) return JobTicketText("", 0, 0, false);
  // Page sizes are in 1/96 inch, and an inch is 25400 micrometres: 816 gives 215900. The product
  // is 64-bit because 32 bits would overflow above 84,546 units; the division drops any fraction.
  int64_t width = int64_t(o.pageWidth) * 25400 / 96, height = int64_t(o.pageHeight) * 25400 / 96;
  return JobTicketText(o.mediaKeyword, int32_t(width), int32_t(height), o.pageWidth > o.pageHeight);
}

std::string FixedText(const PackagePlan &plan, uint32_t index) {
  // The same test as in ListParts, so the content types and package relationships agree with
  // whether the properties part is listed.
  bool core = HasCoreProperties(plan.options);
  switch (FixedPartId(index)) {
    case kContentTypesPart: return ContentTypesText(plan.hasPng, plan.hasTiff, core, plan.options.outline);
    case kDocumentRelsPart: return DocumentRelsText(plan.options.outline);
    case kPackageRelsPart: return PackageRelsText(core);
    case kJobTicketPart: return JobTicket(plan.options);
    // The remaining fixed parts are the same in every document and are copied with their stated
    // length.
    default: return std::string(kFixedParts[index].text, kFixedParts[index].length);
  }
}

}  // namespace

std::string PictureForm(const PlannedPage &page) {
  if (IsDecodedPage(page)) {
    const DecodedFacts &f = page.part->decoding->facts;
    if (f.rebuildsJpeg)
      return page.part->decoding->statesJfif ? "JPEG rebuilt from JPEG XL, with a JFIF segment stating its resolution"
                                             : "JPEG rebuilt from JPEG XL, unchanged";
    std::string form = page.header.format == ImageFormat::kTiff ? "as LZW TIFF" : "as PNG";
    form.append(", from ").append(SourceKindName(f.kind));
    if (f.lossy) form += " (lossy data)";
    if (f.converted) form += ", its samples converted where PNG has no form for them";
    return form;
  }
  if (!page.part) return "stored unchanged";
  if (page.header.format == ImageFormat::kTiff) return "new TIFF header";
  return "with a JFIF segment stating its resolution";
}

bool DecodedSummary(const PackagePlan &plan, XpsNote *note) {
  size_t byKind[size_t(SourceKind::kJpegXl) + 1] = {};
  size_t pages = 0, lossy = 0;
  bool tiff = false;
  for (const PlannedPage &page : plan.pages) {
    if (!IsDecodedPage(page) || page.part->decoding->facts.rebuildsJpeg) continue;  // a JPEG page
    const DecodedFacts &f = page.part->decoding->facts;
    pages++;
    byKind[size_t(f.kind)]++;
    lossy += f.lossy;
    tiff |= page.header.format == ImageFormat::kTiff;
  }
  if (pages == 0) return false;
  std::string text = std::to_string(pages) + (pages == 1 ? " page is" : " pages are") + " stored as " +
                     (tiff ? "PNG or LZW TIFF" : "PNG") + " of decoded samples (";
  bool first = true;
  for (size_t k = 0; k <= size_t(SourceKind::kJpegXl); k++) {
    if (byKind[k] == 0) continue;
    text.append(first ? "" : ", ").append(std::to_string(byKind[k])).append(" from ")
        .append(SourceKindName(SourceKind(k)));
    first = false;
  }
  text += ")";
  if (lossy > 0) text += ", " + std::to_string(lossy) + " of them from lossy data";
  else text += ", none from lossy data";
  *note = XpsNote{XpsNote::Kind::kStoredDecoded, pages, std::string(), text};
  return true;
}

std::string PartName(const PackagePlan &plan, const PlannedPart &part) {
  // Indexes count from 0 and part names from 1. Only the image and page cases use this number.
  int page = int(part.index + 1);
  switch (part.content) {
    case PartContent::kFixedText: return kFixedParts[part.index].name;
    case PartContent::kCoreProperties: return PART_CORE_PROPERTIES;
    case PartContent::kDocument: return PART_DOCUMENT;
    case PartContent::kStructure: return PART_DOCUMENT_STRUCTURE;
    case PartContent::kImage: return ImagePartName(page, plan.pages[part.index].header.format);
    case PartContent::kPageRels: return PageRelsPartName(page);
    case PartContent::kPage: return PagePartName(page);
  }
  // Every content value returns above; this covers a value outside the enum.
  return std::string();
}

namespace {

// The pictures page `page` (from 0) shows, each by the part that holds it
// and as its own header says: TIFF pages of other orientations share a
// container, which states none.
std::vector<PageCell> CellsOf(const PackagePlan &plan, size_t page) {
  size_t per = plan.PicturesPerPage(), first = page * per;
  size_t end = std::min(first + per, plan.pages.size());
  std::vector<PageCell> cells;
  cells.reserve(end - first);
  for (size_t i = first; i < end; i++) {
    uint32_t stored = plan.StoredAs(i);
    cells.push_back(PageCell{int(stored + 1), &plan.pages[i].header});
  }
  return cells;
}

std::string OutlineText(const PackagePlan &plan) {
  std::vector<std::string> sources;
  std::vector<uint32_t> pageOf;
  sources.reserve(plan.pages.size());
  pageOf.reserve(plan.pages.size());
  for (size_t i = 0; i < plan.pages.size(); i++) {
    if (plan.pages[i].pageOfFile > 0) continue;  // a file of several pages: its first stands for it
    sources.push_back(plan.pages[i].source);
    // The page the picture is shown on, from 1: with four a page, picture 9 is on page 9 / 4 + 1 =
    // 3. Pushed together with its source, so both lists keep the same length and order.
    pageOf.push_back(uint32_t(i / plan.PicturesPerPage() + 1));
  }
  return DocumentStructureText(OutlineOf(sources, pageOf));
}

}  // namespace

void PartList::Set(std::vector<PlannedPart> head, size_t count, std::vector<uint32_t> pictures,
                   size_t pages) {
  head_ = std::move(head);
  images_ = pictures.empty() ? count : pictures.size();
  pictures_ = std::move(pictures);
  pages_ = pages;
}

PlannedPart PartList::operator[](size_t i) const {
  if (i < head_.size()) return head_[i];
  i -= head_.size();
  if (i < images_) return PlannedPart{PartContent::kImage, false, pictures_.empty() ? uint32_t(i) : pictures_[i]};
  i -= images_;
  if (i < pages_) return PlannedPart{PartContent::kPageRels, true, uint32_t(i)};
  return PlannedPart{PartContent::kPage, true, uint32_t(i - pages_)};
}

const std::string &SourceName::Empty() {
  static const std::string empty;
  return empty;
}

// Needs a plan that PlanPackage has completed, as the texts draw on the format flags, the final
// pages and storedAs.
std::string PartText(const PackagePlan &plan, const PlannedPart &part) {
  switch (part.content) {
    case PartContent::kFixedText: return FixedText(plan, part.index);
    case PartContent::kCoreProperties: return CorePropertiesText(plan.options, plan.time);
    case PartContent::kDocument: return DocumentText(int(plan.PageCount()), plan.options.outline);
    case PartContent::kStructure: return OutlineText(plan);
    case PartContent::kPageRels: return PageRelsText(CellsOf(plan, part.index));
    case PartContent::kPage:
      return PageText(int(part.index + 1), CellsOf(plan, part.index), plan.options);
    // A picture has no text: its bytes come from its file or its PicturePart, so the result is
    // empty.
    case PartContent::kImage: break;
  }
  return std::string();
}

void PartTextPieces(const PackagePlan &plan, const PlannedPart &part,
                    const std::function<void(const std::string &)> &piece) {
  if (part.content == PartContent::kDocument)
    DocumentTextPieces(int(plan.PageCount()), plan.options.outline, piece);
  else
    piece(PartText(plan, part));
}
