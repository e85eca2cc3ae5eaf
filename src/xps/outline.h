// The document's outline: an entry per picture file, titled with its name
// and pointing at the page that shows it, and when the pictures come from
// more than one folder an entry per folder above its files. Written in the
// form both readers take: a DocumentStructure part whose targets end in the
// name each page declares ("#PageN").
#ifndef TOXPS_XPS_OUTLINE_H
#define TOXPS_XPS_OUTLINE_H

#include <cstdint>
#include <string>
#include <vector>

struct OutlineEntry {
  int level;          // 1 for the top
  uint32_t page;      // from 1
  std::string title;  // as the file or folder is named; escaped when written
};

// How two folders' names are the same folder: as the system's file names
// are, case and all on POSIX, whatever the case on Windows (the first
// spelling then titles the entry).
enum class FolderCase { kExact, kCaseless };
#ifdef _WIN32
const FolderCase kSystemFolderCase = FolderCase::kCaseless;
#else
const FolderCase kSystemFolderCase = FolderCase::kExact;
#endif

// The entries for `sources` (the names as given, in page order), source i
// shown on page pageOf[i]. Folders are the names' own folders, relative to
// the one all of them share.
std::vector<OutlineEntry> OutlineOf(const std::vector<std::string> &sources,
                                    const std::vector<uint32_t> &pageOf,
                                    FolderCase rule = kSystemFolderCase);

// The name page `page` declares as its link target.
std::string PageTargetName(uint32_t page);

// The DocumentStructure part for these entries.
std::string DocumentStructureText(const std::vector<OutlineEntry> &entries);

#endif
