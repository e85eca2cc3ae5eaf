// Internals of the XPS writer: fixed parts and page markup.
#ifndef TOXPS_XPS_INTERNAL_H
#define TOXPS_XPS_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/utf.h"  // ShownName, for every message naming a file
#include "pictures/image_header.h"
#include "xps/xps.h"

// ---- fixed parts (fixed_parts.cpp)

// The parts every package holds, in archive order; kFixedParts is indexed
// by it (checked where the table is).
enum FixedPartId : int {
  kDocumentSequencePart,
  kContentTypesPart,   // grows with PNG and TIFF pictures, core properties and the outline
  kSequenceRelsPart,
  kPackageRelsPart,    // grows with core properties
  kJobTicketPart,      // follows the page size
  kEmptyTicketPart,
  kDocumentRelsPart,   // grows with the outline
  kFixedPartCount,
};

struct FixedPart {
  FixedPartId id;
  const char *name;  // entry name in the archive
  const char *text;  // ASCII content, not zero-terminated for the archive
  size_t length;
};

extern const FixedPart kFixedParts[kFixedPartCount];

// The content types with PNG and TIFF pictures, core properties and the
// outline's structure when the document holds them, and the package
// relationships with the core properties; the fixed texts otherwise.
std::string ContentTypesText(bool png, bool tiff, bool coreProperties, bool structure = false);
std::string PackageRelsText(bool coreProperties);
// The document's relationships, with its outline when it has one.
std::string DocumentRelsText(bool structure);

// The job print ticket for a page size: the plug-in's own A4 ticket for
// "ISOA4" portrait; for another Print Schema keyword that size (its device
// settings too); for none, no media size, as every page then has its own.
std::string JobTicketText(const std::string &keyword, int32_t widthMicrons, int32_t heightMicrons,
                          bool landscape);

// ---- page markup (page_markup.cpp; where it goes: page_geometry.h)

// A picture shown on a page: the number of its part, and its header.
struct PageCell {
  int image;
  const ImageHeader *header;
};

// The markup of page `page` showing its pictures upright, one per cell in
// reading order (one picture filling the page when there is no grid), named
// as its link target when the document has an outline.
std::string PageText(int page, const std::vector<PageCell> &cells, const XpsOptions &options);
// The relationships part of a page: each picture it shows, once.
std::string PageRelsText(const std::vector<PageCell> &cells);
// The fixed document listing pages 1..count, each declaring its link
// target when `targets`.
std::string DocumentText(int count, bool targets = false);
// The same text given to `piece` in order, some 64 KB at a time: the whole
// text of a large document is some 55 bytes a page, which its deflating
// need not hold at once.
void DocumentTextPieces(int count, bool targets,
                        const std::function<void(const std::string &)> &piece);

#endif
