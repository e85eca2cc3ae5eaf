// Internals of the XPS writer: fixed parts, names, page layout.
#ifndef TOXPS_XPS_INTERNAL_H
#define TOXPS_XPS_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
  kContentTypesPart,   // grows with PNG pictures and core properties
  kSequenceRelsPart,
  kPackageRelsPart,    // grows with core properties
  kJobTicketPart,      // follows the page size
  kEmptyTicketPart,
  kDocumentRelsPart,
  kFixedPartCount,
};

struct FixedPart {
  FixedPartId id;
  const char *name;  // entry name in the archive
  const char *text;  // ASCII content, not zero-terminated for the archive
  size_t length;
};

extern const FixedPart kFixedParts[kFixedPartCount];

// The content types with PNG and TIFF pictures and core properties when the
// document holds them, and the package relationships with the core properties; the
// fixed texts otherwise.
std::string ContentTypesText(bool png, bool tiff, bool coreProperties, bool structure = false);
std::string PackageRelsText(bool coreProperties);
// The document's relationships, with its outline when it has one.
std::string DocumentRelsText(bool structure);

// The job print ticket for a page size: the plug-in's own A4 ticket for
// "ISOA4" portrait; for another Print Schema keyword that size (its device
// settings too); for none, no media size, as every page then has its own.
std::string JobTicketText(const std::string &keyword, int32_t widthMicrons, int32_t heightMicrons,
                          bool landscape);

// ---- page layout (layout.cpp)

struct PageBox {
  int32_t left, top, width, height;
};

struct PageLayout {
  int32_t pageWidth, pageHeight;  // this page's size, in 1/96 inch
  PageBox box;                    // where the upright picture goes; may pass the page (fill, enlarge)
  PageBox shown;                  // the part of box drawn: box, less what passes the page
};

// The page of a picture with these header facts under these options.
PageLayout LayOutPage(const ImageHeader &header, const XpsOptions &options);
// The plug-in's box for a W x H picture on its A4 page.
PageBox FitPicture(int32_t width, int32_t height);
// Whether pages hold a grid of pictures; then cell `cell` (reading order)
// of every page is this box, and a picture goes into it as into a page.
bool IsGrid(const XpsOptions &options);
PageBox CellBox(const XpsOptions &options, int cell);
PageBox FitIntoCell(const ImageHeader &header, const XpsOptions &options, const PageBox &cell);
// The same with the part of that box the cell shows (fill and enlarge may pass it).
PageLayout LayOutCell(const ImageHeader &header, const XpsOptions &options, const PageBox &cell);
// The orientation a page shows the picture in (1..8, as Exif numbers them).
int ShownOrientation(const ImageHeader &header, const XpsOptions &options);

// A picture shown on a page: the number of its part, and its header.
struct PageCell {
  int image;
  const ImageHeader *header;
};

// The markup of page `page` showing its pictures upright, one per cell in
// reading order (one picture filling the page when there is no grid), named
// as its link target when the document has an outline.
std::string PageText(int page, const std::vector<PageCell> &cells, const XpsOptions &options);
// Page `page` showing picture part `page`.
std::string PageText(int page, const ImageHeader &header, const XpsOptions &options);
// The same for a JPEG without orientation on the plug-in's page.
std::string PageText(int page, int32_t width, int32_t height, int32_t xdpi, int32_t ydpi);
// The relationships part of a page: each picture it shows, once.
std::string PageRelsText(const std::vector<PageCell> &cells);
// The relationships part of page `page`, whose picture part `page` has `format`.
std::string PageRelsText(int page, ImageFormat format = ImageFormat::kJpeg);
// The fixed document listing pages 1..count, each declaring its link
// target when `targets`.
std::string DocumentText(int count, bool targets = false);

// Writes v with at most four decimals and no trailing zeros, whatever the
// C locale; gives the length written (out holds at least 32 bytes).
size_t FormatDecimal(double v, char *out);

#endif
