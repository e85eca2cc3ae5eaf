// The one escaping of text for the parts' markup.
#include "xps/xml_text.h"

#include "platform/utf.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Of the characters well-formed UTF-8 can hold, XML 1.0 cannot hold the C0
// controls other than tab, line feed and carriage return, nor U+FFFE and
// U+FFFF: gives how many bytes at text[i] are such a character, else 0.
size_t ForbiddenAt(const std::string &text, size_t i) {
  unsigned char u = static_cast<unsigned char>(text[i]);
  if (u < 0x20) return u == '\t' || u == '\n' || u == '\r' ? 0 : 1;
  if (u == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
      (text[i + 2] == '\xBE' || text[i + 2] == '\xBF'))
    return 3;
  return 0;
}

std::string Escaped(const std::string &raw, bool attribute) {
  std::string text = utf::Printable(raw);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (size_t n = ForbiddenAt(text, i)) {
      out += kReplacement;
      i += n - 1;
    } else if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"' && attribute) out += "&quot;";
    else if (c == '\t') out += "&#x9;";
    else if (c == '\n') out += "&#xA;";
    else if (c == '\r') out += "&#xD;";
    else out += c;
  }
  return out;
}

}  // namespace

std::string XmlText(const std::string &raw) { return Escaped(raw, false); }

std::string XmlAttribute(const std::string &raw) { return Escaped(raw, true); }
