// The name of every part of the package, in one place. Entry names carry no
// leading slash; the texts refer to the same parts by absolute names, "/"
// followed by the entry name.
#ifndef TOXPS_XPS_PART_NAMES_H
#define TOXPS_XPS_PART_NAMES_H

#include <string>

#include "pictures/image_header.h"

// The fixed parts, as literals so that the fixed texts can name them too.
#define PART_DOCUMENT_SEQUENCE "FixedDocumentSequence.fdseq"
#define PART_CONTENT_TYPES "[Content_Types].xml"
#define PART_SEQUENCE_RELS "_rels/FixedDocumentSequence.fdseq.rels"
#define PART_PACKAGE_RELS "_rels/.rels"
#define PART_JOB_TICKET "Metadata/Job_PT.xml"
#define PART_EMPTY_TICKET "Metadata/MXDC_Empty_PT.xml"
#define PART_DOCUMENT_RELS "Documents/1/_rels/FixedDocument.fdoc.rels"
#define PART_DOCUMENT "Documents/1/FixedDocument.fdoc"
#define PART_CORE_PROPERTIES "docProps/core.xml"
#define PART_DOCUMENT_STRUCTURE "Documents/1/Structure/DocStructure.struct"

// Page `page` (from 1) and its parts.
std::string PagePartName(int page);
std::string PageRelsPartName(int page);
std::string ImagePartName(int page, ImageFormat format);

#endif
