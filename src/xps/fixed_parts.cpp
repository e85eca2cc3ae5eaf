// The seven parts that are the same in every package: document sequence,
// content types, package relationships, the two print tickets and the
// document's relationships.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "xps/media.h"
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
// `v` has to be a string literal, as it is joined to its neighbours by literal concatenation. That
// also lets MediaFeature pass "%ld" through SCORED and use the result as a format.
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

// The tail is a macro of its own because Inserted finds its place by the tail's length. The text
// below has to end in exactly this macro, or additions land in the middle of an element.
#define CONTENT_TYPES_TAIL "</Types>\n"
// PNG and TIF are left out of the constant text and added by ContentTypesText when asked for,
// while JPG is declared in every package.
#define CONTENT_TYPE_PNG "<Default Extension=\"PNG\" ContentType=\"image/png\"/>\n"
#define CONTENT_TYPE_TIFF "<Default Extension=\"TIF\" ContentType=\"image/tiff\"/>\n"
#define CONTENT_TYPE_STRUCTURE                                               \
  "<Override PartName=\"/" PART_DOCUMENT_STRUCTURE "\" ContentType=\"" \
  "application/vnd.ms-package.xps-documentstructure+xml\"/>\n"
// An Override names one part and wins over the Default of its extension. It is needed here because
// the extension xml already stands for print tickets.
#define CONTENT_TYPE_CORE_PROPERTIES                                    \
  "<Override PartName=\"/" PART_CORE_PROPERTIES "\" ContentType=\"" \
  "application/vnd.openxmlformats-package.core-properties+xml\"/>\n"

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
    CONTENT_TYPES_TAIL;

// The lines of this part end in CR LF, unlike the other relationship parts here. It has no tail
// macro, as nothing is ever inserted into it.
const char kSequenceRels[] =
    XML_DECL "\r\n"
    "<Relationships xmlns=\"" URI_OPC_RELS "\">\r\n"
    "<Relationship Target=\"/" PART_JOB_TICKET "\" Id=\"R0\" Type=\"" URI_REL_PRINTTICKET
    "\"/>\r\n"
    "</Relationships>\r\n";

#define PACKAGE_RELS_TAIL "</Relationships>\n"
// Ids have to be unique within a relationships part. R0 is taken by the document sequence, so the
// optional entry is R1.
#define PACKAGE_REL_CORE_PROPERTIES                                                \
  "<Relationship Target=\"/" PART_CORE_PROPERTIES "\" Id=\"R1\" Type=\"" \
  URI_REL_CORE_PROPERTIES "\"/>\n"

const char kPackageRels[] =
    XML_DECL "\n"
    "<Relationships xmlns=\"" URI_OPC_RELS "\">\n"
    "<Relationship Target=\"/" PART_DOCUMENT_SEQUENCE "\" Id=\"R0\" Type=\"" URI_REL_FIXEDREP
    "\"/>\n"
    PACKAGE_RELS_TAIL;

// The snapshot's base64 comes from tools/make_devmode_snapshot.py: the
// driver's A4 portrait settings.
#define SNAPSHOT_A4 \
    "TQBpAGMAcgBvAHMAbwBmAHQAIABYAFAAUwAgAEQAbwBjAHUAbQBlAG4AdAAgAFcAcgBpAHQAZQBy" \
    "AAAAAAAAAAEEAAbcAFgDA/8AAAEACQCaCzQIZAABAA8AWAICAAEAWAICAAAAQQA0AAAAAAAAAAAA" \
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" \
    "AAAAAAAAAAAAAQAAAAAAAAABAAAAAgAAAAEAAAD/////AAAAAAAAAAAAAAAAAAAAAE0AaQBjAHIA" \
    "bwBzAG8AZgB0ACAAWABQAFMAIABEAG8AYwB1AG0AZQBuAHQAIABXAHIAaQB0AGUAcgAAAAAAAABJ" \
    "bnB1dEJpbgBGT1JNU09VUkNFAFJFU0RMTABVbmlyZXNETEwASW50ZXJsZWF2aW5nAE9GRgBJbWFn" \
    "ZVR5cGUASlBFR01lZABPcmllbnRhdGlvbgBQT1JUUkFJVABDb2xsYXRlAE9GRgBSZXNvbHV0aW9u" \
    "AE9wdGlvbjEAUGFwZXJTaXplAExFVFRFUgBDb2xvck1vZGUAMjRicHAAAAAAAAAAAAAAAAAAAAAA" \
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" \
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" \
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" \
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" \
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" \
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" \
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" \
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" \
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" \
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" \
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="

// The job ticket in pieces, so that a ticket for another page size is made
// of the same text (print_ticket.cpp); the plug-in's is the A4 one below.
#define JOB_TICKET_HEAD \
  TICKET_DECL "\n" TICKET_OPEN ">" \
  "<psf:ParameterInit name=\"ns0000:PageDevmodeSnapshot\"><psf:Value>"
// Starts by closing the Value and ParameterInit that JOB_TICKET_HEAD leaves open, so the base64
// snapshot has to stand directly between the two pieces.
#define JOB_TICKET_COPIES \
  "</psf:Value></psf:ParameterInit>" \
  "<psf:ParameterInit name=\"psk:JobCopiesAllDocuments\">" INTEGER("1") "</psf:ParameterInit>"
// Breaks off inside the attribute value, right after "psk:", so that a keyword can follow, either
// as a literal or as "%s" in MediaFeature.
#define JOB_TICKET_MEDIA_OPEN "<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:"
// Width and height are in micrometres: A4's 210 by 297 mm is "210000" and "297000".
#define JOB_TICKET_MEDIA(keyword, width, height) \
  JOB_TICKET_MEDIA_OPEN keyword "\">" \
  SCORED("psk:MediaSizeWidth", width) \
  SCORED("psk:MediaSizeHeight", height) \
  "</psf:Option></psf:Feature>"
#define JOB_TICKET_SETTINGS \
  CHOICE("psk:JobInputBin", "psk:AutoSelect") \
  CHOICE("ns0000:JobInterleaving", "ns0000:OFF") \
  CHOICE("ns0000:JobImageType", "ns0000:JPEGMed")
#define JOB_TICKET_ORIENTATION(option) CHOICE("psk:PageOrientation", option)
// Resolution and colour depth are the same in every job ticket, whatever the pictures' own, and
// this piece also closes the PrintTicket element.
#define JOB_TICKET_TAIL \
  CHOICE("psk:DocumentCollate", "psk:Uncollated") \
  "<psf:Feature name=\"psk:PageResolution\"><psf:Option name=\"ns0000:Option1\">" \
  SCORED("psk:ResolutionX", "600") \
  SCORED("psk:ResolutionY", "600") \
  "</psf:Option></psf:Feature>" \
  "<psf:Feature name=\"psk:PageOutputColor\"><psf:Option name=\"psk:Color\">" \
  SCORED("psk:DeviceBitsPerPixel", "24") \
  SCORED("psk:DriverBitsPerPixel", "24") \
  "</psf:Option></psf:Feature>" \
  "</psf:PrintTicket>"

// JobTicketText puts its pieces together in this same order, so a piece added or moved here has to
// be changed there too.
const char kJobTicket[] =
    JOB_TICKET_HEAD SNAPSHOT_A4 JOB_TICKET_COPIES
    JOB_TICKET_MEDIA("ISOA4", "210000", "297000")
    JOB_TICKET_SETTINGS JOB_TICKET_ORIENTATION("psk:Portrait") JOB_TICKET_TAIL;

// TICKET_OPEN ends before the closing bracket of its tag, so "/>" makes an element without
// content, where the job ticket continues with ">".
const char kEmptyTicket[] = TICKET_DECL TICKET_OPEN "/>";

// This tail has no line feed at its end, unlike the other two, and the text below ends the same
// way.
#define DOCUMENT_RELS_TAIL "</Relationships>"
#define DOCUMENT_REL_STRUCTURE                                                       \
  "<Relationship Target=\"/" PART_DOCUMENT_STRUCTURE "\" Id=\"R1\" Type=\"" \
  URI_DOCUMENT_STRUCTURE "\"/>\n"
const char kDocumentRels[] =
    XML_DECL "\n"
    "<Relationships xmlns=\"" URI_OPC_RELS "\">\n"
    "<Relationship Target=\"/" PART_EMPTY_TICKET "\" Id=\"R0\" Type=\"" URI_REL_PRINTTICKET
    "\"/>\n"
    DOCUMENT_RELS_TAIL;

}  // namespace

// The length leaves out the literal's final zero. `text` has to be an array: for a pointer, sizeof
// would give the pointer's size.
#define FIXED_PART(id, name, text) {id, name, text, sizeof(text) - 1}

// The archive picks a row by index without looking at its id, so a row's position has to equal its
// FixedPartId.
constexpr FixedPart kFixedParts[kFixedPartCount] = {
    FIXED_PART(kDocumentSequencePart, PART_DOCUMENT_SEQUENCE, kDocumentSequence),
    FIXED_PART(kContentTypesPart, PART_CONTENT_TYPES, kContentTypes),
    FIXED_PART(kSequenceRelsPart, PART_SEQUENCE_RELS, kSequenceRels),
    FIXED_PART(kPackageRelsPart, PART_PACKAGE_RELS, kPackageRels),
    FIXED_PART(kJobTicketPart, PART_JOB_TICKET, kJobTicket),
    FIXED_PART(kEmptyTicketPart, PART_EMPTY_TICKET, kEmptyTicket),
    FIXED_PART(kDocumentRelsPart, PART_DOCUMENT_RELS, kDocumentRels),
};

namespace {

// Runs at compile time, so two swapped rows stop the build instead of storing a text under the
// wrong part name. A row forgotten at the end is zero-filled and is caught as well, since its id
// would be 0.
constexpr bool InIdOrder() {
  for (int i = 0; i < kFixedPartCount; i++)
    if (kFixedParts[i].id != i) return false;
  return true;
}
static_assert(InIdOrder(), "kFixedParts is indexed by FixedPartId");

}  // namespace

// ---- texts that change with the document

namespace {

// `text` with `insert` put in before its closing `tail`.
std::string Inserted(const char *text, size_t length, const char *tail, const std::string &insert) {
  // `length` excludes the final zero and `text` has to end in `tail`. For "</Types>\n" the
  // insertion point is 9 characters before the end. An empty `insert` gives the text back
  // unchanged.
  std::string out(text, length);
  return out.insert(out.size() - std::strlen(tail), insert);
}

}  // namespace

// The additions go in a fixed order, so the same flags give the same bytes. With all flags false
// the result equals kContentTypes.
std::string ContentTypesText(bool png, bool tiff, bool coreProperties, bool structure) {
  std::string extra = std::string(png ? CONTENT_TYPE_PNG : "") + (tiff ? CONTENT_TYPE_TIFF : "") +
                      (coreProperties ? CONTENT_TYPE_CORE_PROPERTIES : "") +
                      (structure ? CONTENT_TYPE_STRUCTURE : "");
  return Inserted(kContentTypes, sizeof kContentTypes - 1, CONTENT_TYPES_TAIL, extra);
}

// Without a structure part the result is kDocumentRels byte for byte, which keeps this usable for
// both cases.
std::string DocumentRelsText(bool structure) {
  return Inserted(kDocumentRels, sizeof kDocumentRels - 1, DOCUMENT_RELS_TAIL,
                  structure ? DOCUMENT_REL_STRUCTURE : "");
}

// The flag has to agree with the one given to ContentTypesText: a core-properties part needs both
// its relationship and its content type.
std::string PackageRelsText(bool coreProperties) {
  return Inserted(kPackageRels, sizeof kPackageRels - 1, PACKAGE_RELS_TAIL,
                  coreProperties ? PACKAGE_REL_CORE_PROPERTIES : "");
}

// ---- job tickets for other page sizes

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string FromBase64(const char *text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char *p = text; *p && *p != '='; p++) {
    bits = bits << 6 | uint32_t(std::strchr(kBase64, *p) - kBase64);
    if ((count += 6) >= 8) out.push_back(char(bits >> (count -= 8) & 0xFF));
  }
  return out;
}

std::string ToBase64(const std::string &data) {
  std::string out;
  size_t n = data.size(), i = 0;
  // Reads past the end count as zero bits, so the last group can be built like a full one.
  auto at = [&](size_t k) { return k < n ? uint32_t(uint8_t(data[k])) : 0u; };
  for (; i < n; i += 3) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    // A group with r bytes left yields r + 1 characters, the rest being '='. For "AB", k = 0, 1
    // and 2 pass the test and k = 3 does not, giving "QUI=".
    for (int k = 0; k < 4; k++)
      out.push_back(i + size_t(k) <= n ? kBase64[v >> (18 - 6 * k) & 0x3F] : '=');
  }
  return out;
}

// DEVMODEW's public fields that name the paper (little-endian offsets).
const size_t kFieldsAt = 72, kOrientationAt = 76, kPaperSizeAt = 78, kPaperLengthAt = 80,
             kPaperWidthAt = 82, kFormNameAt = 102, kFormNameUnits = 32;
// Bits of the fields word at kFieldsAt. They tell a reader of the DEVMODEW which of the paper
// fields hold a value, so a field written without its bit does not count as set.
const uint32_t kPaperSizeSet = 0x2, kPaperLengthSet = 0x4, kPaperWidthSet = 0x8;
const int16_t kUserPaper = 256;  // DMPAPER_USER

// Low byte first, whatever the machine's own order: 2970 is 0x0B9A and is stored as 9A 0B. Bits
// above the lowest 16 are dropped. It overwrites in place, so `d` has to reach past `at` + 1
// already.
void Put16(std::string &d, size_t at, uint32_t v) {
  d[at] = char(v & 0xFF);
  d[at + 1] = char(v >> 8 & 0xFF);
}

void Put32(std::string &d, size_t at, uint32_t v) {
  Put16(d, at, v & 0xFFFF);
  Put16(d, at + 2, v >> 16);
}

// Runs from the highest byte down to the lowest, i being 3, 2, 1, 0 within the body. The cast to
// uint8_t keeps bytes from 0x80 up from being sign-extended into the bits above.
uint32_t Get32(const std::string &d, size_t at) {
  uint32_t v = 0;
  for (size_t i = 4; i-- > 0;) v = v << 8 | uint8_t(d[at + i]);
  return v;
}

void PutFormName(std::string &d, const char *name) {
  // All 32 units are cleared first, so that nothing of a longer earlier name remains. The copy
  // then stops after 31 characters, which leaves a closing zero. Each byte becomes one UTF-16
  // unit, which suits ASCII names.
  for (size_t i = 0; i < kFormNameUnits; i++) Put16(d, kFormNameAt + 2 * i, 0);
  for (size_t i = 0; name[i] && i + 1 < kFormNameUnits; i++) Put16(d, kFormNameAt + 2 * i, uint8_t(name[i]));
}

// The driver's settings for this paper: a named size, a size of the user's
// (micrometres), or none when every page has a size of its own.
std::string Snapshot(const Media *media, int32_t width, int32_t height, bool landscape) {
  // Starts from the A4 settings and changes only the paper, the orientation and the form name, so
  // the structure's size and its other settings stay as they are.
  std::string d = FromBase64(SNAPSHOT_A4);
  // The three paper bits are cleared here and set again below as the case requires, while the
  // other bits are kept. If neither case applies, no paper is declared at all.
  uint32_t fields = Get32(d, kFieldsAt) & ~(kPaperSizeSet | kPaperLengthSet | kPaperWidthSet);
  // In a DEVMODEW, 1 is portrait and 2 is landscape. This is set for every paper, even when no
  // size is known.
  Put16(d, kOrientationAt, landscape ? 2 : 1);
  Put16(d, kPaperSizeAt, 0);
  Put16(d, kPaperLengthAt, 0);
  Put16(d, kPaperWidthAt, 0);
  PutFormName(d, media ? media->formName : "");
  if (media) {
    // A named paper is declared by its code alone. Length and width are filled in, but their bits
    // stay clear.
    fields |= kPaperSizeSet;
    Put16(d, kPaperSizeAt, uint32_t(media->paperCode));
    // DEVMODEW counts in tenths of a millimetre, so micrometres are divided by 100: 297000 becomes
    // 2970.
    Put16(d, kPaperLengthAt, uint32_t(media->height / 100));
    Put16(d, kPaperWidthAt, uint32_t(media->width / 100));
  } else if (width > 0 && height > 0) {
    // Drivers take the paper as portrait and turn it by the orientation.
    int32_t shorter = std::min(width, height), longer = std::max(width, height);
    // The user's paper has no code that implies a size, so length and width are declared along
    // with it. A page of 300000 by 200000 gets length 3000 and width 2000, and so does one of
    // 200000 by 300000.
    fields |= kPaperSizeSet | kPaperLengthSet | kPaperWidthSet;
    Put16(d, kPaperSizeAt, uint32_t(kUserPaper));
    // The field is a signed 16-bit number. A side above 3276.7 mm is held at 32767, where it would
    // otherwise wrap to a negative or much smaller length.
    Put16(d, kPaperLengthAt, uint32_t(std::min(longer / 100, 32767)));
    Put16(d, kPaperWidthAt, uint32_t(std::min(shorter / 100, 32767)));
  }
  Put32(d, kFieldsAt, fields);
  return ToBase64(d);
}

std::string MediaFeature(const Media *media) {
  if (!media) return std::string();  // no size names every page
  char text[512];
  // The macros expand to a single format string with one "%s" and two "%ld", hence the casts to
  // long. The whole text has to fit in 512 bytes, as n is taken as the number of bytes written.
  // Width and height are not swapped for landscape: the orientation feature tells that.
  int n = std::snprintf(text, sizeof text,
                        JOB_TICKET_MEDIA_OPEN "%s\">" SCORED("psk:MediaSizeWidth", "%ld")
                            SCORED("psk:MediaSizeHeight", "%ld") "</psf:Option></psf:Feature>",
                        media->keyword, long(media->width), long(media->height));
  return std::string(text, size_t(n));
}

}  // namespace

std::string JobTicketText(const std::string &keyword, int32_t widthMicrons, int32_t heightMicrons,
                          bool landscape) {
  // A keyword found in the table decides the size, and the given micrometres are then unused. They
  // matter only when no medium is found, and then go into the snapshot, while the ticket has no
  // PageMediaSize.
  const Media *media = FindMediaByKeyword(keyword);
  // Portrait A4 returns the constant ticket, so its snapshot is not decoded and encoded again.
  // Landscape A4 has to be built, as both the snapshot and the orientation feature differ.
  if (media == FindMediaByKeyword("ISOA4") && !landscape)
    return std::string(kJobTicket, sizeof kJobTicket - 1);
  return JOB_TICKET_HEAD + Snapshot(media, widthMicrons, heightMicrons, landscape) +
         JOB_TICKET_COPIES + MediaFeature(media) + JOB_TICKET_SETTINGS +
         (landscape ? JOB_TICKET_ORIENTATION("psk:Landscape") : JOB_TICKET_ORIENTATION("psk:Portrait")) +
         JOB_TICKET_TAIL;
}
