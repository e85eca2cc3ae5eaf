// The one escaping of text for the parts' markup.
#include "xps/xml_text.h"

#include "platform/utf.h"

namespace {

// Escapes text in one pass, after utf::Printable has been over it; the flag alone separates
// XmlText from XmlAttribute.
std::string Escaped(const std::string &raw, bool attribute) {
  std::string out;
  for (char c : utf::Printable(raw)) {
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would pass
    // for control characters below.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"' && attribute) out += "&quot;";
    else if (c == '\t') out += "&#x9;";
    else if (c == '\n') out += "&#xA;";
    else if (c == '\r') out += "&#xD;";
    else if (u < 0x20 && attribute) out += "\xEF\xBF\xBD";
    else if (u < 0x20) continue;
    else out += c;
  }
  return out;
}

}  // namespace

std::string XmlText(const std::string &raw) { return Escaped(raw, false); }

std::string XmlAttribute(const std::string &raw) { return Escaped(raw, true); }
