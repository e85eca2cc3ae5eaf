// The outline's entries and its part.
#include "xps/outline.h"

#include <algorithm>

#include "xps/part_names.h"
#include "xps/uris.h"
#include "xps/xml_text.h"

namespace {

// Both separators: a list made on Windows may reach a POSIX build.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The folders of `name` as components, and its file name.
void Split(const std::string &name, std::vector<std::string> *folders, std::string *file) {
  folders->clear();
  size_t start = 0;
  for (size_t i = 0; i < name.size(); i++) {
    if (!IsSeparator(name[i])) continue;
    std::string part = name.substr(start, i - start);
    // Dropping empty parts and "." makes "./a//b.jpg" and "a/b.jpg" give the same folders; ".."
    // stays as an ordinary component.
    if (!part.empty() && part != ".") folders->push_back(part);
    start = i + 1;
  }
  *file = name.substr(start);
}

}  // namespace

// Needs a pageOf value for every source, since both are read at the same index.
std::vector<OutlineEntry> OutlineOf(const std::vector<std::string> &sources,
                                    const std::vector<uint32_t> &pageOf) {
  std::vector<std::vector<std::string>> folders(sources.size());
  std::vector<std::string> files(sources.size());
  for (size_t i = 0; i < sources.size(); i++) Split(sources[i], &folders[i], &files[i]);
  // What every picture's folder shares is no level of its own.
  size_t shared = folders.empty() ? 0 : folders[0].size();
  // The prefix can only shrink from one source to the next; a name without folders brings it to 0.
  for (const auto &f : folders) {
    size_t k = 0;
    while (k < shared && k < f.size() && f[k] == folders[0][k]) k++;
    shared = k;
  }
  std::vector<OutlineEntry> entries;
  std::vector<std::string> open;  // the folder entries above the last file
  for (size_t i = 0; i < sources.size(); i++) {
    std::vector<std::string> path(folders[i].begin() + long(shared), folders[i].end());
    // Folders already open get no second entry: p/a/1.jpg, p/a/2.jpg, p/b/3.jpg give a, 1.jpg,
    // 2.jpg, b, 3.jpg at levels 1, 2, 2, 1, 2. Only the previous source is compared, so a folder
    // returned to later is listed again.
    size_t same = 0;
    while (same < open.size() && same < path.size() && open[same] == path[same]) same++;
    // A new folder points at the page of the first picture under it.
    for (size_t k = same; k < path.size(); k++)
      entries.push_back(OutlineEntry{int(k + 1), pageOf[i], path[k]});
    open = path;
    entries.push_back(OutlineEntry{int(path.size() + 1), pageOf[i], files[i]});
  }
  return entries;
}

// The page's Name, the document's link targets and the outline all take the name from here; they
// must agree or the entries lead nowhere.
std::string PageTargetName(uint32_t page) { return "Page" + std::to_string(page); }

std::string DocumentStructureText(const std::vector<OutlineEntry> &entries) {
  std::string out = XML_DECL "\n"
      "<DocumentStructure xmlns=\"" URI_DOCUMENT_STRUCTURE "\">\n"
      "<DocumentStructure.Outline>\n"
      "<DocumentOutline xml:lang=\"und\">\n";
  for (const OutlineEntry &e : entries) {
    out.append("<OutlineEntry OutlineLevel=\"").append(std::to_string(e.level));
    out.append("\" OutlineTarget=\"/" PART_DOCUMENT "#").append(PageTargetName(e.page));
    // Only the title comes from file names, so it alone needs escaping.
    out.append("\" Description=\"").append(XmlAttribute(e.title)).append("\"/>\n");
  }
  return out.append("</DocumentOutline>\n</DocumentStructure.Outline>\n</DocumentStructure>\n");
}
