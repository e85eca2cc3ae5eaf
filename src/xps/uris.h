// Namespace and relationship-type URIs of XPS 1.0, OPC and the Print Schema,
// as their standards publish them.
#ifndef TOXPS_XPS_URIS_H
#define TOXPS_XPS_URIS_H

// Gives the fixed names that the package's markup is built from, as string-literal macros, which
// the compiler joins to neighbouring literals. XML compares namespace names character by
// character, so a change of letter case or of a final slash makes another name.
#define URI_XPS "http://schemas.microsoft.com/xps/2005/06"
#define URI_OPC_CT "http://schemas.openxmlformats.org/package/2006/content-types"
#define URI_OPC_RELS "http://schemas.openxmlformats.org/package/2006/relationships"
#define URI_REL_FIXEDREP "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation"
#define URI_REL_PRINTTICKET "http://schemas.microsoft.com/xps/2005/06/printticket"
// The outline part's namespace is also its relationship's type.
#define URI_DOCUMENT_STRUCTURE "http://schemas.microsoft.com/xps/2005/06/documentstructure"
#define URI_REL_RESOURCE "http://schemas.microsoft.com/xps/2005/06/required-resource"
#define URI_REL_CORE_PROPERTIES \
  "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"
// The namespace of the properties part's elements, unlike the relationship type above, which has
// "relationships" in its path.
#define URI_CORE_PROPERTIES "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"
#define URI_DC "http://purl.org/dc/elements/1.1/"
#define URI_DCTERMS "http://purl.org/dc/terms/"
#define URI_PSF "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
#define URI_PSK "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"
// The two literals join without a separator, so the first must keep its final slash.
#define URI_MXDW                                                               \
  "http://schemas.microsoft.com/windows/2006/06/printing/printschemakeywords/" \
  "microsoftxpsdocumentwriter"
#define URI_XSI "http://www.w3.org/2001/XMLSchema-instance"
#define URI_XSD "http://www.w3.org/2001/XMLSchema"

// Must be the first bytes of a part, with not even a space before it.
#define XML_DECL "<?xml version=\"1.0\" encoding=\"utf-8\"?>"

#endif
