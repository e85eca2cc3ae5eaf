// docProps/core.xml.
#include "xps/core_properties.h"

#include "xps/uris.h"
#include "xps/xml_text.h"

namespace {

// An empty value writes no element, so an unset property leaves no trace in the part. The value is
// escaped here, the name is not.
void Element(std::string &out, const char *name, const std::string &value) {
  if (value.empty()) return;
  out.append("<").append(name).append(">").append(XmlText(value));
  out.append("</").append(name).append(">\n");
}

// `when` goes in unescaped, since W3cDateTime yields nothing but digits, '-', ':', 'T' and 'Z'.
void Date(std::string &out, const char *name, const std::string &when) {
  out.append("<").append(name).append(" xsi:type=\"dcterms:W3CDTF\">").append(when);
  out.append("</").append(name).append(">\n");
}

}  // namespace

// A document time alone does not count: with all four texts empty this is false even when the time
// is set.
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
  // Both dates carry the document's one time, never the clock's.
  if (time.set) {
    Date(out, "dcterms:created", W3cDateTime(time.seconds));
    Date(out, "dcterms:modified", W3cDateTime(time.seconds));
  }
  return out.append("</coreProperties>\n");
}
