#include "cli/destination.h"

#include <cerrno>
#include <cstring>

#include "cli/system.h"
#include "platform/platform.h"

namespace {

bool IsPicture(const std::string &path) {
  FILE *file = platform::OpenForReading(path.c_str());
  if (!file) return false;
  unsigned char head[8] = {0};
  size_t n = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  static const unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return (n >= sizeof kJpeg && std::memcmp(head, kJpeg, sizeof kJpeg) == 0) ||
         (n >= sizeof kPng && std::memcmp(head, kPng, sizeof kPng) == 0);
}

// Removes the folder made by MakePrivateDir, with what the writer left in it.
struct PrivateFolder {
  WideString path;
  ~PrivateFolder() {
    if (!path.empty()) platform::RemovePrivateDir(path);
  }
};

std::string Narrow(const WideString &wide) { return utf::Encode(wide); }

bool Fail(XpsError *error, const std::string &what, const std::string &reason) {
  error->what = what;
  error->reason = reason;
  return false;
}

bool CopyOut(const std::string &path, FILE *out, XpsError *error) {
  FILE *in = platform::OpenForReading(path.c_str());
  if (!in)
    return Fail(error, "can't read the finished document '" + path + "'",
                platform::ErrorText(platform::LastError()));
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
  if (!read) return Fail(error, "can't read the finished document '" + path + "'", std::strerror(code));
  if (!written) return Fail(error, "can't write the document to standard output", std::strerror(code));
  return true;
}

}  // namespace

bool CheckDestination(const std::string &destination, const SourceList &pictures, bool force,
                      std::string *why) {
  if (destination == "-") return true;
  FileIdentity target;
  const bool exists = IdentifyFile(destination, &target);
  for (size_t i = 0; i < pictures.size(); i++) {
    FileIdentity picture;
    bool same = exists && IdentifyFile(pictures[i], &picture) ? SameFile(picture, target)
                                                             : pictures[i] == destination;
    if (same)
      return *why = "the destination '" + destination + "' is also picture " +
                    std::to_string(i + 1) + " ('" + pictures[i] + "')", false;
  }
  if (!force && exists && target.regular && IsPicture(destination))
    return *why = "the destination '" + destination +
                  "' is a picture; --force replaces it with the document", false;
  return true;
}

bool WriteToStream(const SourceList &pictures, const XpsOptions &options, FILE *out,
                   XpsError *error) {
  WideString temporary;
  PrivateFolder folder;
  if (!platform::TempFolder(temporary) || !platform::MakePrivateDir(temporary, u"toxps", folder.path))
    return Fail(error, "can't make a private temporary folder",
                platform::ErrorText(platform::LastError()));
  const std::string document = Narrow(folder.path) + "document.xps";
  if (document == "document.xps") return Fail(error, "the temporary folder has no UTF-8 name", "");
  return WriteXpsPackage(document, pictures, options, error) && CopyOut(document, out, error);
}
