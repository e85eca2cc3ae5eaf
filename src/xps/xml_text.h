// Text as XPS parts carry it: valid UTF-8 (ill-formed bytes substituted),
// the markup characters escaped, and tab, line feed and carriage return as
// character references, which a parser gives back as they were (a raw CR or
// CR LF it turns into LF, an attribute's tab into a space).
#ifndef TOXPS_XPS_XML_TEXT_H
#define TOXPS_XPS_XML_TEXT_H

#include <string>

// Character data: other control characters, which XML 1.0 cannot hold at
// all, are left out.
std::string XmlText(const std::string &raw);

// An attribute's value in double quotes: the quote escaped too, and other
// control characters shown as U+FFFD.
std::string XmlAttribute(const std::string &raw);

#endif
