// The XPS package: an OPC (ZIP) archive built in a private temporary folder
// and moved over the destination only once it is complete.
#include <cstdarg>
#include <cstdio>
#include <deque>

#include <zip.h>

#include "xps/archive_output.h"
#include "xps/image_header.h"
#include "xps/xps.h"
#include "xps/xps_internal.h"

namespace {

// Builds an XPS document as a ZIP archive with libzip and touches the destination only in the last
// step. WriteXpsPackage chains Open, the Add functions, Close and Commit; the first to fail prints
// its reason to stderr and ends the chain. They share one Package, which owns the temporary
// folder, the open archive and the built texts. Adding an entry only registers a source: libzip
// reads the texts and picture files during zip_close, so both must stay in place until Close
// returns. The destructor then cleans up after success and failure alike.
struct Package {
  WideString dir;                 // private folder, removed on every path
  WideString reserved;            // the archive's name, moved onto the destination
  std::string archiveName;        // the same in UTF-8, for libzip
  ArchiveOutput output;           // where libzip writes; outlives the archive
  zip_t *archive = nullptr;
  std::deque<std::string> texts;  // built texts; libzip reads them at close

  // An archive still open here was never written, so it is discarded, not closed. The body runs
  // before the members are destroyed, so libzip lets go of its sources while output and texts
  // still exist.
  ~Package() {
    if (archive) zip_discard(archive);
    if (!dir.empty()) platform::RemovePrivateDir(dir);
  }
};

bool Fail(const char *format, ...) {
  std::fputs("toxps: ", stderr);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  return false;
}

// Evaluated as an argument of Fail, so the error is read before ~Package makes further platform
// calls.
std::string PlatformError() { return platform::ErrorText(platform::LastError()); }

bool Open(Package &p) {
  WideString folder;
  if (!platform::TempFolder(folder)) return Fail("no temporary folder: %s", PlatformError().c_str());
  if (!platform::MakePrivateDir(folder, u"XPS", p.dir))
    return Fail("can't make a private folder in '%s': %s", WideToNarrow(folder.c_str()).c_str(),
                PlatformError().c_str());
  if (!platform::ReserveTempName(p.dir, u"XPS", p.reserved))
    return Fail("can't reserve a temporary name: %s", PlatformError().c_str());
  p.archiveName = WideToUtf8(p.reserved);
  if (!platform::RemoveFile(p.reserved))  // libzip renames its output onto a free name
    return Fail("can't free the temporary name: %s", PlatformError().c_str());
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t *output = NewOutput(p.output, p.archiveName.c_str(), &ze);
  // On success the archive owns the source; on failure the source still belongs to the caller,
  // hence the free on the next line.
  if (output) p.archive = zip_open_from_source(output, ZIP_CREATE, &ze);
  if (output && !p.archive) zip_source_free(output);
  if (!p.archive)
    Fail("can't open the archive '%s': %s", p.archiveName.c_str(), zip_error_strerror(&ze));
  // Comes after the message, because the text from zip_error_strerror belongs to ze.
  zip_error_fini(&ze);
  return p.archive != nullptr;
}

bool AddSource(Package &p, const char *entry, zip_source_t *source, zip_int32_t method) {
  if (!source) return Fail("can't add '%s': %s", entry, zip_strerror(p.archive));
  zip_int64_t index = zip_file_add(p.archive, entry, source, 0);
  if (index < 0) {
    // zip_file_add takes the source over only when it succeeds. Past this point the archive owns
    // it, so the later failure must not free it.
    zip_source_free(source);
    return Fail("can't add '%s': %s", entry, zip_strerror(p.archive));
  }
  if (zip_set_file_compression(p.archive, zip_uint64_t(index), method, 0) < 0)
    return Fail("can't set the compression of '%s': %s", entry, zip_strerror(p.archive));
  return true;
}

bool AddText(Package &p, const char *entry, const char *text, size_t length) {
  // The last argument, 0, tells libzip not to free the buffer. It keeps the pointer without
  // copying, so the text must outlive Close.
  zip_source_t *source = zip_source_buffer(p.archive, text, length, 0);
  return AddSource(p, entry, source, ZIP_CM_DEFLATE);
}

bool AddBuilt(Package &p, const char *entry, std::string text) {
  // A deque leaves its elements where they are when it grows at the end. In a vector, growth would
  // move the strings, and the pointers already given to libzip could dangle.
  p.texts.push_back(std::move(text));
  return AddText(p, entry, p.texts.back().data(), p.texts.back().size());
}

bool AddFixedParts(Package &p) {
  for (const FixedPart &part : kFixedParts)
    if (!AddText(p, part.name, part.text, part.length)) return false;
  return true;
}

// JPEG data hardly deflates: the images are stored as they are.
bool AddImages(Package &p, const SourceList &sources) {
  char entry[64];
  for (size_t i = 0; i < sources.size(); i++) {
    std::snprintf(entry, sizeof entry, "Documents/1/Resources/Images/%i.JPG", int(i + 1));
    std::string name = FileName(sources[i]);
    if (name.empty() && !sources[i].empty())  // else the header read would report "can't open ''"
      return Fail("page %i: '%s' is not a UTF-8 file name", int(i + 1), sources[i].c_str());
    // Start 0 and length -1 take the whole file. Its data is read when the archive is closed.
    zip_source_t *source = zip_source_file(p.archive, name.c_str(), 0, -1);
    if (!source) return Fail("can't read '%s': %s", sources[i].c_str(), zip_strerror(p.archive));
    if (!AddSource(p, entry, source, ZIP_CM_STORE)) return false;
  }
  return true;
}

bool AddPageRels(Package &p, size_t count) {
  char entry[64];
  for (size_t i = 1; i <= count; i++) {
    std::snprintf(entry, sizeof entry, "Documents/1/Pages/_rels/%i.fpage.rels", int(i));
    if (!AddBuilt(p, entry, PageRelsText(int(i)))) return false;
  }
  return true;
}

// Pages show JPEG pictures only, for now.
bool ReadJpegHeader(const std::string &path, ImageHeader *header) {
  FILE *file = platform::OpenForReading(path.c_str());
  if (file == NULL) {
    std::fprintf(stderr, "Error: can't open '%s'\n", path.c_str());
    return false;
  }
  std::string reason;
  bool ok = ReadImageHeader(file, header, &reason) && header->format == ImageFormat::kJpeg;
  std::fclose(file);
  return ok;
}

bool AddPages(Package &p, const SourceList &sources) {
  char entry[64];
  for (size_t i = 0; i < sources.size(); i++) {
    ImageHeader h;
    // Runs after the images were added, yet a picture that is not a JPEG still stops the document:
    // nothing is written before Close.
    if (!ReadJpegHeader(FileName(sources[i]), &h))
      return Fail("page %i: '%s' is not a JPEG file that can be read", int(i + 1),
                  sources[i].c_str());
    std::snprintf(entry, sizeof entry, "Documents/1/Pages/%i.fpage", int(i + 1));
    if (!AddBuilt(p, entry, PageText(int(i + 1), h.width, h.height, h.xdpi, h.ydpi))) return false;
  }
  return true;
}

bool Close(Package &p) {
  zip_t *archive = p.archive;
  if (zip_close(archive) == 0) {
    // A successful zip_close has freed the archive, so the pointer is cleared to keep ~Package
    // from discarding it again.
    p.archive = nullptr;
    return true;
  }
  return Fail("can't write the archive: %s", zip_strerror(archive));  // discarded by ~Package
}

bool Commit(const Package &p, const std::string &destination) {
  WideString target = Utf8ToWide(destination);
  if (target.empty()) return Fail("the destination '%s' is not a valid name", destination.c_str());
  // Needs a successful Close, which is what puts the finished archive at the reserved name.
  if (platform::MoveFileReplace(p.reserved, target)) return true;
  return Fail("can't move the document to '%s': %s", destination.c_str(), PlatformError().c_str());
}

}  // namespace

bool WriteXpsPackage(const std::string &destination, const SourceList &sources,
                     const XpsOptions &, XpsError *error) {
  error->what = "the document";
  // With at most 715,827,882 sources, the three parts each one brings (image, relationships, page)
  // number at most 2,147,483,646, which still fits an int, as do the page numbers cast below.
  if (sources.size() > size_t(INT32_MAX / 3)) return Fail("too many sources");
  Package p;
  return Open(p) && AddFixedParts(p) &&
         AddBuilt(p, "Documents/1/FixedDocument.fdoc", DocumentText(int(sources.size()))) &&
         AddImages(p, sources) && AddPageRels(p, sources.size()) && AddPages(p, sources) &&
         Close(p) && Commit(p, destination);
}
