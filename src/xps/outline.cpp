// The outline's entries and its part.
#include "xps/outline.h"

#include <algorithm>

#include "platform/utf.h"
#include "xps/part_names.h"
#include "xps/uris.h"
#include "xps/xml_text.h"

namespace {

// Both separators: a list made on Windows may reach a POSIX build.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The folders of `name` as components, `.` and `..` folded as the name is
// written (a `..` with nothing before it to take back names the folder
// above, and stays), and its file name.
void Split(const std::string &name, std::vector<std::string> *folders, std::string *file) {
  folders->clear();
  size_t start = 0;
  for (size_t i = 0; i < name.size(); i++) {
    if (!IsSeparator(name[i])) continue;
    std::string part = name.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." && !folders->empty() && folders->back() != "..") folders->pop_back();
    else folders->push_back(part);
  }
  *file = name.substr(start);
}

// The upper case of a UTF-16 unit as far as names written in Latin, Greek
// and Cyrillic letters go; other units are their own.
char16_t Upper(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F))
    return char16_t(c - 0x20);
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
  if (c == 0xFF) return 0x178;
  bool pairs = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x460 && c <= 0x4BF);
  if (pairs && (c & 1)) return char16_t(c - 1);
  if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !(c & 1)) return char16_t(c - 1);
  return c;
}

bool SameFolder(const std::string &a, const std::string &b, FolderCase rule) {
  if (a == b) return true;
  if (rule == FolderCase::kExact) return false;
  WideString x = utf::DecodeSubstituting(a), y = utf::DecodeSubstituting(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); i++)
    if (Upper(x[i]) != Upper(y[i])) return false;
  return true;
}

}  // namespace

std::vector<OutlineEntry> OutlineOf(const std::vector<std::string> &sources,
                                    const std::vector<uint32_t> &pageOf, FolderCase rule) {
  std::vector<std::vector<std::string>> folders(sources.size());
  std::vector<std::string> files(sources.size());
  for (size_t i = 0; i < sources.size(); i++) Split(sources[i], &folders[i], &files[i]);
  // What every picture's folder shares is no level of its own.
  size_t shared = folders.empty() ? 0 : folders[0].size();
  for (const auto &f : folders) {
    size_t k = 0;
    while (k < shared && k < f.size() && SameFolder(f[k], folders[0][k], rule)) k++;
    shared = k;
  }
  std::vector<OutlineEntry> entries;
  std::vector<std::string> open;  // the folder entries above the last file
  for (size_t i = 0; i < sources.size(); i++) {
    std::vector<std::string> path(folders[i].begin() + long(shared), folders[i].end());
    size_t same = 0;
    while (same < open.size() && same < path.size() && SameFolder(open[same], path[same], rule)) same++;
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
