// The words of messages: how they name a page (its number and its source,
// shown as every name is, platform/utf.h) and which notes are warnings.
#include "platform/utf.h"
#include "xps/xps.h"

std::string PageSubject(size_t page, const std::string &source) {
  return "page " + std::to_string(page) + ": " + ShownName(source);
}

bool IsWarning(const XpsNote &note) {
  return note.kind == XpsNote::Kind::kWarning || note.kind == XpsNote::Kind::kLibraryWarning ||
         note.kind == XpsNote::Kind::kStoredDecoded;
}

std::string WarningText(const XpsNote &note) {
  if (note.kind == XpsNote::Kind::kStoredDecoded) return note.text;  // of the document, no page
  return PageSubject(note.page, note.source) + ": " + note.text;
}
