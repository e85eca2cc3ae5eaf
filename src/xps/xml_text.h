// Text as XPS parts carry it: valid UTF-8 (ill-formed bytes substituted),
// the markup characters escaped, and tab, line feed and carriage return as
// character references, which a parser gives back as they were (a raw CR or
// CR LF it turns into LF, an attribute's tab into a space). What XML 1.0
// cannot hold at all (the other C0 controls, U+FFFE, U+FFFF) is shown as
// U+FFFD, in character data and attributes alike.
#ifndef TOXPS_XPS_XML_TEXT_H
#define TOXPS_XPS_XML_TEXT_H

#include <string>

// Character data.
std::string XmlText(const std::string &raw);

// An attribute's value in double quotes: the quote escaped too.
std::string XmlAttribute(const std::string &raw);

#endif
