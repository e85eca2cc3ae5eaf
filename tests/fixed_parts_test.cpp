// The expected fixed parts (tests/fixtures/fixed_parts), which every written
// package is compared with byte for byte, read against their published form:
// sizes, line ends, the print tickets and the snapshot inside the job ticket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixed_parts_fixture.h"
#include "xps/xps_internal.h"

namespace {

// Checks the expected parts themselves, so that a comparison with them elsewhere means something.
// Text fetches a part by name, and the first tests pin its size, line ends and characters. For the
// job ticket, SnapshotOf cuts out the base64 value, DecodeBase64 turns it into bytes, and
// ReadLittle and Wide compare numbers and names at fixed offsets. The last test makes tickets for
// other papers with JobTicketText, cuts out what may differ and expects the remainder to equal the
// fixture.
const char kJobTicket[] = "Metadata/Job_PT.xml";

std::string Text(const std::string &name) {
  for (const ExpectedPart &part : ExpectedFixedParts())
    if (part.name == name) return part.text;
  // The failure is recorded without ending the test, and the caller goes on with an empty text.
  ADD_FAILURE() << "no fixed part " << name;
  return "";
}

struct LineEnds {
  int crlf, lf, cr;
};

LineEnds CountLineEnds(const std::string &text) {
  LineEnds ends = {0, 0, 0};
  for (size_t i = 0; i < text.size(); i++) {
    // At the end of the text compare sees fewer than two characters, so a final lone CR is not
    // taken for a pair and is counted below.
    if (text.compare(i, 2, "\r\n") == 0) {
      ends.crlf++;
      // Steps over the LF of the pair, so that "\r\n\n" counts as one CR LF and one LF.
      i++;
    } else if (text[i] == '\n') {
      ends.lf++;
    } else if (text[i] == '\r') {
      ends.cr++;
    }
  }
  return ends;
}

struct PartCase {
  const char *name;
  size_t length;
  int crlf, lf;  // line ends of each kind
  bool endsWithLineEnd;
};

const PartCase kParts[] = {
    {"FixedDocumentSequence.fdseq", 199, 0, 4, true},
    {"[Content_Types].xml", 641, 0, 9, true},
    {"_rels/FixedDocumentSequence.fdseq.rels", 259, 4, 0, true},
    {"_rels/.rels", 271, 0, 4, true},
    {kJobTicket, 3556, 0, 1, false},
    {"Metadata/MXDC_Empty_PT.xml", 456, 0, 0, false},
    {"Documents/1/_rels/FixedDocument.fdoc.rels", 261, 0, 3, false},
};

TEST(FixedParts, HaveTheirSizesAndLineEnds) {
  // A part added to the fixture without a row in the table fails here instead of going unchecked.
  ASSERT_EQ(ExpectedFixedParts().size(), sizeof kParts / sizeof kParts[0]);
  for (const PartCase &c : kParts) {
    SCOPED_TRACE(c.name);
    std::string text = Text(c.name);
    EXPECT_EQ(text.size(), c.length);
    LineEnds ends = CountLineEnds(text);
    EXPECT_EQ(ends.crlf, c.crlf);
    EXPECT_EQ(ends.lf, c.lf);
    EXPECT_EQ(ends.cr, 0);
    // Text gives an empty string for an unknown name, and back() must not be called on one.
    EXPECT_EQ(!text.empty() && text.back() == '\n', c.endsWithLineEnd);
  }
}

TEST(FixedParts, ArePrintableAsciiWithoutPlaceholders) {
  for (const ExpectedPart &part : ExpectedFixedParts()) {
    SCOPED_TRACE(part.name);
    for (char ch : part.text) {
      // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
      // 0x7E.
      bool printable = ch >= 0x20 && ch <= 0x7E;
      ASSERT_TRUE(printable || ch == '\r' || ch == '\n') << int(ch);
      ASSERT_TRUE(ch != '{' && ch != '}');
    }
  }
}

TEST(FixedParts, OnlyTheRelsContentTypeHasABlankBeforeItsClose) {
  std::string types = Text("[Content_Types].xml");
  int line = 1;
  for (size_t start = 0, end; (end = types.find('\n', start)) != std::string::npos;
       start = end + 1, line++) {
    std::string text = types.substr(start, end - start);
    // The prefix also ensures at least 9 characters, so taking the last 3 below can't run past the
    // start.
    if (text.compare(0, 9, "<Default ") != 0) continue;
    SCOPED_TRACE(text);
    EXPECT_EQ(text.substr(text.size() - 3), line == 3 ? " />" : "\"/>");
  }
  // Nine line ends leave the counter at 10. This also shows that the loop really saw the lines.
  EXPECT_EQ(line, 10);
}

TEST(PrintTickets, EmptyTicketRepeatsTheJobTicketsElement) {
  std::string job = Text(kJobTicket), empty = Text("Metadata/MXDC_Empty_PT.xml");
  // The job ticket has one line end, after its declaration, and the empty ticket has none; so the
  // declaration is taken without it and the element starts one byte later.
  size_t body = job.find('\n') + 1;
  std::string declaration = job.substr(0, body - 1);
  ASSERT_EQ(empty.compare(0, declaration.size(), declaration), 0);
  // The start tag without its closing bracket. With "/>" added it must be all that follows the
  // declaration in the empty ticket.
  std::string jobOpen = job.substr(body, job.find('>', body) - body);
  std::string emptyOpen = empty.substr(declaration.size());
  EXPECT_EQ(emptyOpen, jobOpen + "/>");
  EXPECT_EQ(jobOpen.compare(0, 17, "<psf:PrintTicket "), 0) << jobOpen;
}

// Decodes padded standard base64; false on any other character.
bool DecodeBase64(const std::string &in, std::string *out) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (in.size() % 4 != 0) return false;
  // For an empty text or one of '=' alone, npos wraps round and pad becomes the full length: 0 is
  // accepted, and 4 is refused by the next test.
  size_t pad = in.size() - in.find_last_not_of('=') - 1;
  if (pad > 2) return false;
  unsigned bits = 0;
  int count = 0;
  // Only the padding at the end is left out. An '=' further in reaches the alphabet lookup and is
  // refused, as in "TQ==TWFu".
  for (size_t i = 0; i < in.size() - pad; i++) {
    const char *p = std::strchr(kAlphabet, in[i]);
    // strchr also finds the alphabet's terminating zero, so a zero byte in the input has to be
    // refused separately.
    if (p == nullptr || in[i] == '\0') return false;
    bits = (bits << 6) | unsigned(p - kAlphabet);
    // Four characters of 6 bits make 24 bits, or three bytes. The bytes are appended to out, and
    // those written before a refusal stay there.
    if (++count % 4 == 0) {
      out->push_back(char(bits >> 16));
      out->push_back(char(bits >> 8));
      out->push_back(char(bits));
      bits = 0;
    }
  }
  // Two characters give 12 bits, of which the low 4 are filler: "TQ==" is 19 * 64 + 16 = 1232, and
  // 1232 >> 4 is 77, the letter M.
  if (pad == 2) out->push_back(char(bits >> 4));
  // Three characters give 18 bits: two bytes above 2 bits of filler.
  if (pad == 1) {
    out->push_back(char(bits >> 10));
    out->push_back(char(bits >> 2));
  }
  return true;
}

TEST(DecodeBase64, HandlesPaddingAndRejectsForeignCharacters) {
  const char *const kGood[][2] = {{"TWFu", "Man"}, {"TWE=", "Ma"}, {"TQ==", "M"}, {"", ""}};
  for (const auto &c : kGood) {
    std::string out;
    EXPECT_TRUE(DecodeBase64(c[0], &out)) << c[0];
    EXPECT_EQ(out, c[1]);
  }
  std::string out;
  EXPECT_FALSE(DecodeBase64("TW-u", &out));
  EXPECT_FALSE(DecodeBase64("TWF", &out));
  EXPECT_FALSE(DecodeBase64("TQ==TWFu", &out));
}

// Without the opening tag the result is empty; a caller sees that in the size of what it decodes.
std::string SnapshotOf(const std::string &job) {
  const std::string open = "<psf:ParameterInit name=\"ns0000:PageDevmodeSnapshot\"><psf:Value>";
  size_t start = job.find(open);
  if (start == std::string::npos) return "";
  start += open.size();
  return job.substr(start, job.find("</psf:Value>", start) - start);
}

std::string Snapshot() { return SnapshotOf(Text(kJobTicket)); }

// Each character becomes two bytes, low byte first, and zeros fill up to the given units: "A4" in
// 32 units is 4 bytes of text and 60 of zero. With as many units as characters there is no
// terminator.
std::string Wide(const char *ascii, size_t units) {
  std::string out;
  for (size_t i = 0; i < units; i++) {
    char ch = i < std::strlen(ascii) ? ascii[i] : '\0';
    out.push_back(ch);
    out.push_back('\0');
  }
  return out;
}

uint32_t ReadLittle(const std::string &data, size_t offset, size_t size) {
  uint32_t value = 0;
  // Goes from the highest byte down, so the bytes DC 00 give 220. The cast keeps bytes from 0x80
  // up from being extended with ones.
  for (size_t i = size; i-- > 0;) value = (value << 8) | uint8_t(data[offset + i]);
  return value;
}

struct DevmodeField {
  const char *name;
  size_t offset, size;
  uint32_t value;
};

// Offsets count from the start of the decoded bytes. The gap from 102 to 165 is the form name,
// which is compared as text. Paper lengths are in tenths of a millimetre, so 2970 by 2100 is A4.
const DevmodeField kDevmodeFields[] = {
    {"dmSpecVersion", 64, 2, 0x0401},   {"dmDriverVersion", 66, 2, 0x0600},
    {"dmSize", 68, 2, 220},             {"dmDriverExtra", 70, 2, 856},
    {"dmFields", 72, 4, 0x0000FF03},    {"dmOrientation", 76, 2, 1},
    {"dmPaperSize", 78, 2, 9},          {"dmPaperLength", 80, 2, 2970},
    {"dmPaperWidth", 82, 2, 2100},      {"dmScale", 84, 2, 100},
    {"dmCopies", 86, 2, 1},             {"dmDefaultSource", 88, 2, 15},
    {"dmPrintQuality", 90, 2, 600},     {"dmColor", 92, 2, 2},
    {"dmDuplex", 94, 2, 1},             {"dmYResolution", 96, 2, 600},
    {"dmTTOption", 98, 2, 2},           {"dmCollate", 100, 2, 0},
    {"dmLogPixels", 166, 2, 0},         {"dmBitsPerPel", 168, 4, 0},
    {"dmPelsWidth", 172, 4, 0},         {"dmPelsHeight", 176, 4, 0},
    {"dmNup", 180, 4, 1},               {"dmDisplayFrequency", 184, 4, 0},
    {"dmICMMethod", 188, 4, 1},         {"dmICMIntent", 192, 4, 2},
    {"dmMediaType", 196, 4, 1},         {"dmDitherType", 200, 4, 0xFFFFFFFF},
    {"dmReserved1", 204, 4, 0},         {"dmReserved2", 208, 4, 0},
    {"dmPanningWidth", 212, 4, 0},      {"dmPanningHeight", 216, 4, 0},
};

TEST(DevmodeSnapshot, HoldsTheDriversPublicSettings) {
  std::string encoded = Snapshot(), devmode;
  ASSERT_EQ(encoded.size(), 1436u);
  EXPECT_EQ(encoded.substr(1434), "A=");
  ASSERT_TRUE(DecodeBase64(encoded, &devmode));
  // 1436 characters are 359 groups of 3 bytes, less one for the padding: 1076, which is also
  // dmSize 220 plus dmDriverExtra 856.
  ASSERT_EQ(devmode.size(), 1076u);
  EXPECT_EQ(devmode.substr(0, 64), Wide("Microsoft XPS Document Writer", 32));
  EXPECT_EQ(devmode.substr(102, 64), Wide("A4", 32));
  for (const DevmodeField &f : kDevmodeFields) {
    EXPECT_EQ(ReadLittle(devmode, f.offset, f.size), f.value) << f.name;
  }
}

TEST(DevmodeSnapshot, PrivatePartHoldsTheDriversFeaturePairs) {
  static const char *const kPairs[] = {
      "InputBin", "FORMSOURCE", "RESDLL",      "UniresDLL", "Interleaving", "OFF",
      "ImageType", "JPEGMed",   "Orientation", "PORTRAIT",  "Collate",      "OFF",
      "Resolution", "Option1",  "PaperSize",   "LETTER",    "ColorMode",    "24bpp",
  };
  std::string devmode;
  ASSERT_TRUE(DecodeBase64(Snapshot(), &devmode));
  ASSERT_EQ(devmode.size(), 1076u);
  // The private part begins where the public one ends, after its dmSize of 220 bytes.
  std::string extra = devmode.substr(220);
  // 29 units are just the name's letters, so nothing is asked of what follows it.
  EXPECT_NE(extra.find(Wide("Microsoft XPS Document Writer", 29)), std::string::npos);
  for (size_t i = 0; i < sizeof kPairs / sizeof kPairs[0]; i += 2) {
    // The zeros are added as single characters, because a literal would end at the first one.
    // Finding the pair as one string shows that the value directly follows its name.
    std::string pair = std::string(kPairs[i]) + '\0' + kPairs[i + 1] + '\0';
    EXPECT_NE(extra.find(pair), std::string::npos) << kPairs[i];
  }
}

// Tickets for other sizes differ from the plug-in's only where the paper is
// named: the media feature, the orientation and the snapshot's paper fields.
TEST(JobTicket, OtherPageSizesNameTheirPaper) {
  const struct {
    const char *keyword;
    int32_t width, height;  // micrometres, for sizes without a keyword
    bool landscape;
    const char *media;      // the media feature's option, or "" for none
    // Expected snapshot values. For a paper given by its measures, fields gains the length and
    // width bits, 0xFF0F instead of 0xFF03. 100000 micrometres become 1000 tenths of a millimetre.
    uint32_t fields, orientation, paper, length, paperWidth;
    const char *form;
  } cases[] = {
      {"ISOA4", 0, 0, true, "psk:ISOA4\"><psf:ScoredProperty name=\"psk:MediaSizeWidth\">"
       "<psf:Value xsi:type=\"xsd:integer\">210000<", 0xFF03, 2, 9, 2970, 2100, "A4"},
      {"NorthAmericaLetter", 0, 0, false, "psk:NorthAmericaLetter\">", 0xFF03, 1, 1, 2794, 2159,
       "Letter"},
      {"ISOB5Envelope", 0, 0, false, "psk:ISOB5Envelope\">", 0xFF03, 1, 34, 2500, 1760, "B5 (ISO)"},
      {"", 100000, 150000, false, "", 0xFF0F, 1, 256, 1500, 1000, ""},
      {"", 150000, 100000, true, "", 0xFF0F, 2, 256, 1500, 1000, ""},  // the paper stays portrait
      {"", 0, 0, false, "", 0xFF01, 1, 0, 0, 0, ""},  // every page its own size
  };
  std::string a4;
  ASSERT_TRUE(DecodeBase64(Snapshot(), &a4));
  for (const auto &c : cases) {
    std::string job = JobTicketText(c.keyword, c.width, c.height, c.landscape), devmode;
    SCOPED_TRACE(std::string(c.keyword) + (c.landscape ? " landscape" : ""));
    ASSERT_TRUE(DecodeBase64(SnapshotOf(job), &devmode));
    ASSERT_EQ(devmode.size(), a4.size());
    EXPECT_EQ(ReadLittle(devmode, 72, 4), c.fields);
    EXPECT_EQ(ReadLittle(devmode, 76, 2), c.orientation);
    EXPECT_EQ(ReadLittle(devmode, 78, 2), c.paper);
    EXPECT_EQ(ReadLittle(devmode, 80, 2), c.length);
    EXPECT_EQ(ReadLittle(devmode, 82, 2), c.paperWidth);
    EXPECT_EQ(devmode.substr(102, 64), Wide(c.form, 32));
    // Only bytes 72 to 83, from the fields to the paper width, and the form name at 102 to 165 may
    // differ from the A4 snapshot.
    for (size_t i = 0; i < a4.size(); i++)
      if ((i < 72 || i >= 84) && (i < 102 || i >= 166)) {
        ASSERT_EQ(devmode[i], a4[i]) << "byte " << i;
      }
    bool hasMedia = job.find("psk:PageMediaSize") != std::string::npos;
    // A paper without a keyword must have no media feature at all, rather than an empty one.
    EXPECT_EQ(hasMedia, *c.media != 0);
    if (*c.media) {
      // The media texts continue right after the quote opened here, which is why they hold a
      // closing quote of their own.
      EXPECT_NE(job.find("<psf:Option name=\"" + std::string(c.media)), std::string::npos);
    }
    EXPECT_NE(job.find(c.landscape ? "psk:Landscape" : "psk:Portrait"), std::string::npos);
    std::string rest = job;  // with the snapshot and media cut out, the plug-in's ticket remains
    rest.erase(rest.find(SnapshotOf(job)), SnapshotOf(job).size());
    std::string mine = Text(kJobTicket);
    mine.erase(mine.find(Snapshot()), Snapshot().size());
    size_t media = mine.find("<psf:Feature name=\"psk:PageMediaSize\">");
    // 14 is the length of the closing tag, so it is cut out as well.
    mine.erase(media, mine.find("</psf:Feature>", media) + 14 - media);
    if (hasMedia) {
      size_t m = rest.find("<psf:Feature name=\"psk:PageMediaSize\">");
      rest.erase(m, rest.find("</psf:Feature>", m) + 14 - m);
    }
    // The two orientation names are then the same, so any other difference between the tickets
    // shows up in the comparison.
    if (c.landscape) rest.replace(rest.find("psk:Landscape"), 13, "psk:Portrait");
    EXPECT_EQ(rest, mine);
  }
  // Nothing is cut out here: for portrait A4 the whole ticket must equal the fixture, snapshot
  // included.
  EXPECT_EQ(JobTicketText("ISOA4", 0, 0, false), Text(kJobTicket)) << "the plug-in's ticket";
}

}  // namespace
