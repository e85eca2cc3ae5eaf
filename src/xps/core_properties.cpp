// docProps/core.xml.
#include "xps/core_properties.h"

#include "platform/utf.h"
#include "xps/uris.h"

namespace {

// Text as XML character data: escaped, valid UTF-8, and without the control
// characters XML 1.0 cannot hold at all. Tab, line feed and carriage return
// go as references: a parser turns a raw CR or CR LF into LF (and an
// attribute's tab into a space), a reference into the character itself.
std::string Escaped(const std::string &raw) {
  std::string text = utf::Printable(raw), out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\t') out += "&#x9;";
    else if (c == '\n') out += "&#xA;";
    else if (c == '\r') out += "&#xD;";
    else if (u < 0x20) continue;
    else out += c;
  }
  return out;
}

void Element(std::string &out, const char *name, const std::string &value) {
  if (value.empty()) return;
  out.append("<").append(name).append(">").append(Escaped(value));
  out.append("</").append(name).append(">\n");
}

void Date(std::string &out, const char *name, const std::string &when) {
  out.append("<").append(name).append(" xsi:type=\"dcterms:W3CDTF\">").append(when);
  out.append("</").append(name).append(">\n");
}

}  // namespace

bool HasCoreProperties(const XpsOptions &o) {
  return !o.title.empty() || !o.author.empty() || !o.subject.empty() || !o.keywords.empty();
}

std::string CorePropertiesText(const XpsOptions &o, const DocumentTime &time) {
  std::string out = XML_DECL "\n"
      "<coreProperties xmlns=\"" URI_CORE_PROPERTIES "\" xmlns:dc=\"" URI_DC "\" "
      "xmlns:dcterms=\"" URI_DCTERMS "\" xmlns:xsi=\"" URI_XSI "\">\n";
  Element(out, "dc:title", o.title);
  Element(out, "dc:creator", o.author);
  Element(out, "dc:subject", o.subject);
  Element(out, "keywords", o.keywords);  // cp's own element, unprefixed as cp is the default
  if (time.set) {
    Date(out, "dcterms:created", W3cDateTime(time.seconds));
    Date(out, "dcterms:modified", W3cDateTime(time.seconds));
  }
  return out.append("</coreProperties>\n");
}
