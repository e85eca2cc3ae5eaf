// What a file that is no picture is; see other_formats.h.
#include "pictures/other_formats.h"

#include <cstring>

#include "pictures/decoded_picture.h"

namespace {

bool Starts(const unsigned char *head, size_t n, const char *bytes) {
  size_t length = std::strlen(bytes);
  return n >= length && std::memcmp(head, bytes, length) == 0;
}

// Whether `text` appears among the first bytes.
bool Holds(const unsigned char *head, size_t n, const char *text) {
  size_t length = std::strlen(text);
  for (size_t i = 0; i + length <= n; i++)
    if (std::memcmp(head + i, text, length) == 0) return true;
  return false;
}

// An SVG file is XML (after any byte-order mark and white space) whose
// root is an svg element.
bool IsSvg(const unsigned char *head, size_t n) {
  size_t at = Starts(head, n, "\xEF\xBB\xBF") ? 3 : 0;
  while (at < n && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) at++;
  if (at >= n || head[at] != '<') return false;
  return Holds(head + at, n - at, "<svg");
}

// An ICO or CUR file: reserved 0, type 1 or 2, then a count of images.
bool IsIcon(const unsigned char *head, size_t n) {
  return n >= 6 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0 &&
         (head[4] | head[5]) != 0;
}

}  // namespace

std::string OtherFormatReason(const unsigned char *head, size_t n) {
  if (Starts(head, n, "%PDF-")) return "a PDF document, not a picture";
  if (Starts(head, n, "%!PS-Adobe-") && Holds(head, n < 40 ? n : 40, "EPSF"))
    return "an EPS (Encapsulated PostScript) drawing, not a picture";
  if (Starts(head, n, "\xC5\xD0\xD3\xC6")) return "an EPS (Encapsulated PostScript) drawing, not a picture";
  if (Starts(head, n, "%!")) return "a PostScript document, not a picture";
  if (Starts(head, n, "8BPS")) return "a Photoshop (PSD) file, which this program does not read";
  if (IsIcon(head, n)) return head[2] == 1 ? "an ICO icon file, which this program does not read"
                                            : "a CUR cursor file, which this program does not read";
  if (IsSvg(head, n)) return "an SVG drawing, not a picture";
  // The formats taken, named as every message names them.
  std::string taken;
  const SourceKind kinds[] = {SourceKind::kJpeg, SourceKind::kPng,  SourceKind::kTiff,
                              SourceKind::kGif,  SourceKind::kBmp,  SourceKind::kWebp,
                              SourceKind::kPnm,  SourceKind::kHeic, SourceKind::kAvif,
                              SourceKind::kJpeg2000, SourceKind::kJpegXl};
  for (SourceKind k : kinds) taken.append(taken.empty() ? "" : ", ").append(SourceKindName(k));
  if (n == 0) return "an empty file, not a picture (" + taken + ")";
  return "not a picture of a kind this program reads (" + taken + ")";
}
