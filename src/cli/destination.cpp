#include "cli/destination.h"

#include <cerrno>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "pictures/image_header.h"

namespace {

bool IsPicture(const std::string &path) {
  FILE *file = platform::OpenForReading(path);
  if (!file) return false;
  unsigned char head[8] = {0};
  size_t n = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return (n >= sizeof kJpegStart && std::memcmp(head, kJpegStart, sizeof kJpegStart) == 0) ||
         (n >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0) ||
         IsTiffSignature(head, n);
}

// The finished package before it goes out: a file of the user's own in the
// temporary folder, named from the moment it exists in the interrupt
// record's slot for a file that is not a document (a same-folder move never
// needs it for its copy), so that Ctrl-C removes it too. Removed on every
// path.
struct Spool {
  std::string path;
  platform::CleanupRecord *cleanup = nullptr;
  ~Spool() {
    if (path.empty()) return;
    platform::RemoveFile(path);
    platform::Release(platform::CopySlot(cleanup), path.c_str());
  }
};

bool Fail(XpsError *error, const std::string &what, const std::string &reason,
          XpsErrorKind kind = XpsErrorKind::kDestination) {
  *error = XpsError{what, reason, kind};
  return false;
}

bool CopyOut(const std::string &path, FILE *out, XpsError *error) {
  FILE *in = platform::OpenForReading(path);
  if (!in)
    return Fail(error, "can't read the finished document " + ShownName(path),
                platform::ErrorText(platform::LastError()), XpsErrorKind::kSystem);
  char buffer[65536];
  size_t n;
  bool written = true;
  errno = 0;
  while (written && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    written = std::fwrite(buffer, 1, n, out) == n;
  bool read = !std::ferror(in);
  std::fclose(in);
  written = written && std::fflush(out) == 0;
  int code = errno ? errno : EIO;
  if (!read)
    return Fail(error, "can't read the finished document " + ShownName(path), std::strerror(code),
                XpsErrorKind::kSystem);
  if (!written) return Fail(error, "can't write the document to standard output", std::strerror(code));
  return true;
}

}  // namespace

bool CheckNotAPicture(const std::string &destination, bool force, std::string *why) {
  if (force || destination == "-") return true;
  platform::FileIdentity target;
  if (platform::IdentifyFile(destination, &target) && target.regular && IsPicture(destination))
    return *why = "the destination " + ShownName(destination) +
                  " is a picture; --force replaces it with the document", false;
  return true;
}

std::string NameWarning(const std::string &destination) {
  static const struct {
    const char *ending, *kind;
  } kOthers[] = {{".pdf", "a PDF"}, {".ps", "a PostScript"}, {".eps", "a PostScript"}};
  size_t dot = destination.rfind('.');
  if (dot == std::string::npos || destination.find_first_of("/\\", dot) != std::string::npos)
    return std::string();
  std::string ending = destination.substr(dot);
  for (char &c : ending) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const auto &other : kOthers)
    if (ending == other.ending)
      return ShownName(destination) + " will hold an XPS document, not " + other.kind +
             " one, whatever its name says (mutool convert makes " + other.kind + " file of it)";
  return std::string();
}

bool WriteToStream(const SourceList &pictures, const XpsOptions &options,
                   const XpsContext &context, FILE *out, XpsError *error) {
  std::string temporary;
  Spool spool;
  if (!platform::TempFolder(temporary) ||
      !platform::ReserveTempName(temporary, "toxps", spool.path, context.cleanup))
    return Fail(error, "can't make a temporary file in " + ShownName(temporary),
                platform::ErrorText(platform::LastError()), XpsErrorKind::kSystem);
  spool.cleanup = context.cleanup;  // released by name: a slot another file holds stays
  return WriteXpsPackage(spool.path, pictures, options, context, error) && CopyOut(spool.path, out, error);
}
