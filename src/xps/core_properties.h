// The document's properties (title, author, subject, keywords) as a
// core-properties part, in the one form libgxps reads: the core-properties
// namespace as the default namespace, the prefixes dc: and dcterms: exactly,
// and only elements it knows (it drops every property over one it does not).
#ifndef TOXPS_XPS_CORE_PROPERTIES_H
#define TOXPS_XPS_CORE_PROPERTIES_H

#include <string>

#include "xps/document_time.h"
#include "xps/xps.h"

bool HasCoreProperties(const XpsOptions &options);
// Dated created and modified only when the document has a time.
std::string CorePropertiesText(const XpsOptions &options, const DocumentTime &time);

#endif
