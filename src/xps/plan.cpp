// The plan: which parts, in which order, from which headers.
#include "xps/plan.h"

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "xps/part_names.h"
#include "xps/xps_internal.h"

namespace {

std::string PageSubject(size_t page, const std::string &source) {
  return "page " + std::to_string(page) + ": '" + source + "'";
}

// One header read per source; the probe's own line names a file that cannot
// be opened, and the reason goes back to the caller.
bool ReadSource(size_t page, const std::string &source, ImageHeader *header, XpsError *error) {
  error->what = PageSubject(page, source);
  if (source.find('\0') != std::string::npos) return error->reason = "the name holds a zero byte", false;
  std::string name = FileName(source);
  if (name.empty() && !source.empty()) return error->reason = "not a UTF-8 file name", false;
  FILE *file = platform::OpenForReading(name.c_str());
  if (file == nullptr) {
    std::fprintf(stderr, "Error: can't open '%s'\n", name.c_str());
    error->reason = platform::ErrorText(platform::LastError());
    return false;
  }
  bool ok = ReadImageHeader(file, header, &error->reason);
  std::fclose(file);
  return ok;
}

void AddPart(PackagePlan *plan, std::string name, PartContent content, size_t index, bool deflate) {
  plan->parts.push_back(PlannedPart{std::move(name), content, uint32_t(index), deflate});
}

// The order readers and earlier documents know: fixed parts, the document,
// then all images, all page relationships, all pages.
void ListParts(PackagePlan *plan) {
  size_t n = plan->pages.size();
  plan->parts.reserve(kFixedPartCount + 1 + 3 * n);
  for (int i = 0; i < kFixedPartCount; i++)
    AddPart(plan, kFixedParts[i].name, PartContent::kFixedText, size_t(i), true);
  AddPart(plan, PART_DOCUMENT, PartContent::kDocument, 0, true);
  for (size_t i = 0; i < n; i++)
    AddPart(plan, ImagePartName(int(i + 1), plan->pages[i].header.format), PartContent::kImage, i,
            false);
  for (size_t i = 0; i < n; i++)
    AddPart(plan, PageRelsPartName(int(i + 1)), PartContent::kPageRels, i, true);
  for (size_t i = 0; i < n; i++) AddPart(plan, PagePartName(int(i + 1)), PartContent::kPage, i, true);
}

}  // namespace

bool PlanPackage(const SourceList &sources, const XpsOptions &options, PackagePlan *plan,
                 XpsError *error) {
  if (sources.size() > size_t(INT32_MAX / 3)) {
    *error = XpsError{"the document", "too many pictures"};
    return false;
  }
  plan->options = options;
  plan->pages.resize(sources.size());
  for (size_t i = 0; i < sources.size(); i++) {
    PlannedPage &page = plan->pages[i];
    page.source = sources[i];
    if (!ReadSource(i + 1, sources[i], &page.header, error)) return false;
    if (page.header.format != ImageFormat::kJpeg) {
      error->reason = "not a JPEG file";
      return false;
    }
    if (options.events) options.events->Planned(i + 1, sources.size(), sources[i]);
  }
  ListParts(plan);
  return true;
}

std::string PartText(const PackagePlan &plan, const PlannedPart &part) {
  switch (part.content) {
    case PartContent::kFixedText: {
      const FixedPart &fixed = kFixedParts[part.index];
      return std::string(fixed.text, fixed.length);
    }
    case PartContent::kDocument: return DocumentText(int(plan.pages.size()));
    case PartContent::kPageRels: return PageRelsText(int(part.index + 1));
    case PartContent::kPage: {
      const ImageHeader &h = plan.pages[part.index].header;
      return PageText(int(part.index + 1), h.width, h.height, h.xdpi, h.ydpi);
    }
    case PartContent::kImage: break;
  }
  return std::string();
}
