// The seven parts that are the same in every package: document sequence,
// content types, package relationships, the two print tickets and the
// document's relationships.
#include "xps/part_names.h"
#include "xps/uris.h"
#include "xps/xps_internal.h"

// Print tickets keep the declaration as the printer driver writes it.
#define TICKET_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
// Both tickets open with the same element; the job ticket fills it.
#define TICKET_OPEN                                                        \
  "<psf:PrintTicket xmlns:psf=\"" URI_PSF "\" xmlns:xsi=\"" URI_XSI "\" "  \
  "xmlns:xsd=\"" URI_XSD "\" version=\"1\" xmlns:ns0000=\"" URI_MXDW "\" " \
  "xmlns:psk=\"" URI_PSK "\""
#define INTEGER(v) "<psf:Value xsi:type=\"xsd:integer\">" v "</psf:Value>"
#define SCORED(name, v) "<psf:ScoredProperty name=\"" name "\">" INTEGER(v) "</psf:ScoredProperty>"
#define CHOICE(feature, option) \
  "<psf:Feature name=\"" feature "\"><psf:Option name=\"" option "\"/></psf:Feature>"

// Lengths come from sizeof, so every text is a single literal.
namespace {

const char kDocumentSequence[] =
    XML_DECL "\n"
    "<FixedDocumentSequence xmlns=\"" URI_XPS "\">\n"
    "<DocumentReference Source=\"/" PART_DOCUMENT "\"/>\n"
    "</FixedDocumentSequence>\n";

const char kContentTypes[] =
    XML_DECL "\n"
    "<Types xmlns=\"" URI_OPC_CT "\">\n"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" />\n"
    "<Default Extension=\"fdseq\" "
    "ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>\n"
    "<Default Extension=\"fdoc\" "
    "ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>\n"
    "<Default Extension=\"xml\" ContentType=\"application/vnd.ms-printing.printticket+xml\"/>\n"
    "<Default Extension=\"JPG\" ContentType=\"image/jpeg\"/>\n"
    "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>\n"
    "</Types>\n";

const char kSequenceRels[] =
    XML_DECL "\r\n"
    "<Relationships xmlns=\"" URI_OPC_RELS "\">\r\n"
    "<Relationship Target=\"/" PART_JOB_TICKET "\" Id=\"R0\" Type=\"" URI_REL_PRINTTICKET
    "\"/>\r\n"
    "</Relationships>\r\n";

const char kPackageRels[] =
    XML_DECL "\n"
    "<Relationships xmlns=\"" URI_OPC_RELS "\">\n"
    "<Relationship Target=\"/" PART_DOCUMENT_SEQUENCE "\" Id=\"R0\" Type=\"" URI_REL_FIXEDREP
    "\"/>\n"
    "</Relationships>\n";

// The snapshot's base64 comes from tools/make_devmode_snapshot.py.
const char kJobTicket[] =
    TICKET_DECL "\n"
    TICKET_OPEN ">"
    "<psf:ParameterInit name=\"ns0000:PageDevmodeSnapshot\"><psf:Value>"
    "TQBpAGMAcgBvAHMAbwBmAHQAIABYAFAAUwAgAEQAbwBjAHUAbQBlAG4AdAAgAFcAcgBpAHQAZQBy"
    "AAAAAAAAAAEEAAbcAFgDA/8AAAEACQCaCzQIZAABAA8AWAICAAEAWAICAAAAQQA0AAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAQAAAAAAAAABAAAAAgAAAAEAAAD/////AAAAAAAAAAAAAAAAAAAAAE0AaQBjAHIA"
    "bwBzAG8AZgB0ACAAWABQAFMAIABEAG8AYwB1AG0AZQBuAHQAIABXAHIAaQB0AGUAcgAAAAAAAABJ"
    "bnB1dEJpbgBGT1JNU09VUkNFAFJFU0RMTABVbmlyZXNETEwASW50ZXJsZWF2aW5nAE9GRgBJbWFn"
    "ZVR5cGUASlBFR01lZABPcmllbnRhdGlvbgBQT1JUUkFJVABDb2xsYXRlAE9GRgBSZXNvbHV0aW9u"
    "AE9wdGlvbjEAUGFwZXJTaXplAExFVFRFUgBDb2xvck1vZGUAMjRicHAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="
    "</psf:Value></psf:ParameterInit>"
    "<psf:ParameterInit name=\"psk:JobCopiesAllDocuments\">" INTEGER("1") "</psf:ParameterInit>"
    "<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA4\">"
    SCORED("psk:MediaSizeWidth", "210000")
    SCORED("psk:MediaSizeHeight", "297000")
    "</psf:Option></psf:Feature>"
    CHOICE("psk:JobInputBin", "psk:AutoSelect")
    CHOICE("ns0000:JobInterleaving", "ns0000:OFF")
    CHOICE("ns0000:JobImageType", "ns0000:JPEGMed")
    CHOICE("psk:PageOrientation", "psk:Portrait")
    CHOICE("psk:DocumentCollate", "psk:Uncollated")
    "<psf:Feature name=\"psk:PageResolution\"><psf:Option name=\"ns0000:Option1\">"
    SCORED("psk:ResolutionX", "600")
    SCORED("psk:ResolutionY", "600")
    "</psf:Option></psf:Feature>"
    "<psf:Feature name=\"psk:PageOutputColor\"><psf:Option name=\"psk:Color\">"
    SCORED("psk:DeviceBitsPerPixel", "24")
    SCORED("psk:DriverBitsPerPixel", "24")
    "</psf:Option></psf:Feature>"
    "</psf:PrintTicket>";

const char kEmptyTicket[] = TICKET_DECL TICKET_OPEN "/>";

const char kDocumentRels[] =
    XML_DECL "\n"
    "<Relationships xmlns=\"" URI_OPC_RELS "\">\n"
    "<Relationship Target=\"/" PART_EMPTY_TICKET "\" Id=\"R0\" Type=\"" URI_REL_PRINTTICKET
    "\"/>\n"
    "</Relationships>";

}  // namespace

#define FIXED_PART(name, text) {name, text, sizeof(text) - 1}

const FixedPart kFixedParts[kFixedPartCount] = {
    FIXED_PART(PART_DOCUMENT_SEQUENCE, kDocumentSequence),
    FIXED_PART(PART_CONTENT_TYPES, kContentTypes),
    FIXED_PART(PART_SEQUENCE_RELS, kSequenceRels),
    FIXED_PART(PART_PACKAGE_RELS, kPackageRels),
    FIXED_PART(PART_JOB_TICKET, kJobTicket),
    FIXED_PART(PART_EMPTY_TICKET, kEmptyTicket),
    FIXED_PART(PART_DOCUMENT_RELS, kDocumentRels),
};
