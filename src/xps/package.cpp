// The XPS package: an OPC (ZIP) archive built in a private temporary folder
// and moved over the destination only once it is complete.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>

#include <zip.h>

#include "xps/xps.h"
#include "xps/xps_internal.h"

namespace {

// ---- the archive's output

// libzip writes an entry's local header, then its data, then seeks back to fill
// in the header's sizes and CRC. Its own file output turns every such seek into
// a flush, a seek and a block read back, and the data into 4 KB writes: about
// seven system calls per entry. This layer in front of it keeps the newest
// bytes of the archive in a window, where those rewrites land, and hands them
// on in large blocks; the file output still makes, names and renames the file.
const size_t kWindowSize = size_t(256) << 10;

struct ArchiveOutput {
  zip_source_t *file = nullptr;  // libzip's own output, owned
  std::unique_ptr<unsigned char[]> window;
  zip_uint64_t windowStart = 0;  // archive offset of window[0]; the window ends the archive
  zip_uint64_t size = 0;         // bytes in the archive, window included
  zip_uint64_t position = 0;     // where the next write goes
  zip_uint64_t filePosition = 0; // where the file output writes next
  zip_error_t error;

  ArchiveOutput() { zip_error_init(&error); }
  ~ArchiveOutput() { zip_error_fini(&error); }
};

zip_int64_t FileError(ArchiveOutput &o) {
  zip_error_t *e = zip_source_error(o.file);
  zip_error_set(&o.error, zip_error_code_zip(e), zip_error_code_system(e));
  return -1;
}

// Writes bytes that lie before the window, a block too large for it, or the window.
bool PutAt(ArchiveOutput &o, zip_uint64_t offset, const unsigned char *data, size_t n) {
  bool there = offset == o.filePosition ||
               zip_source_seek_write(o.file, zip_int64_t(offset), SEEK_SET) == 0;
  if (!there || zip_source_write(o.file, data, n) != zip_int64_t(n)) {
    FileError(o);
    return false;
  }
  o.filePosition = offset + n;
  return true;
}

bool FlushWindow(ArchiveOutput &o) {
  size_t used = size_t(o.size - o.windowStart);
  if (used > 0 && !PutAt(o, o.windowStart, o.window.get(), used)) return false;
  o.windowStart = o.size;
  return true;
}

const size_t kRetry = size_t(-1);

// Places the first of `n` bytes at the position; gives how many, kRetry when
// it only made room, 0 on failure.
size_t PlaceSome(ArchiveOutput &o, const unsigned char *data, size_t n) {
  if (o.position < o.windowStart) {  // a rewrite of bytes already handed on
    size_t before = size_t(std::min<zip_uint64_t>(n, o.windowStart - o.position));
    return PutAt(o, o.position, data, before) ? before : 0;
  }
  size_t offset = size_t(o.position - o.windowStart);
  if (offset + n <= kWindowSize) {
    std::memcpy(o.window.get() + offset, data, n);
    o.size = std::max(o.size, o.position + n);
    return n;
  }
  if (o.size > o.windowStart) return FlushWindow(o) ? kRetry : 0;
  if (!PutAt(o, o.position, data, n)) return 0;  // larger than the empty window
  o.size = o.windowStart = o.position + n;
  return n;
}

zip_int64_t Write(ArchiveOutput &o, const void *data, zip_uint64_t n) {
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  size_t left = size_t(n);
  while (left > 0) {
    size_t placed = PlaceSome(o, bytes, left);
    if (placed == 0) return -1;
    if (placed == kRetry) continue;
    bytes += placed;
    left -= placed;
    o.position += placed;
  }
  return zip_int64_t(n);
}

zip_int64_t BeginWrite(ArchiveOutput &o) {
  o.window.reset(new (std::nothrow) unsigned char[kWindowSize]);
  if (!o.window) {
    zip_error_set(&o.error, ZIP_ER_MEMORY, 0);
    return -1;
  }
  o.windowStart = o.size = o.position = o.filePosition = 0;
  return zip_source_begin_write(o.file) < 0 ? FileError(o) : 0;
}

zip_int64_t CommitWrite(ArchiveOutput &o) {
  if (!FlushWindow(o)) return -1;
  o.window.reset();
  return zip_source_commit_write(o.file) < 0 ? FileError(o) : 0;
}

zip_int64_t RollbackWrite(ArchiveOutput &o) {
  o.window.reset();
  zip_source_rollback_write(o.file);
  return 0;
}

zip_int64_t SeekWrite(ArchiveOutput &o, void *data, zip_uint64_t length) {
  zip_int64_t offset = zip_source_seek_compute_offset(o.position, o.size, data, length, &o.error);
  if (offset < 0) return -1;
  o.position = zip_uint64_t(offset);
  return 0;
}

// What is not about writing goes to the file output as it is.
zip_int64_t Forward(ArchiveOutput &o, void *data, zip_uint64_t length, zip_source_cmd_t command) {
  zip_int64_t result = -1;
  switch (command) {
    case ZIP_SOURCE_OPEN: result = zip_source_open(o.file); break;
    case ZIP_SOURCE_READ: result = zip_source_read(o.file, data, length); break;
    case ZIP_SOURCE_CLOSE: result = zip_source_close(o.file); break;
    case ZIP_SOURCE_STAT:
      if (zip_source_stat(o.file, static_cast<zip_stat_t *>(data)) < 0) return FileError(o);
      return zip_int64_t(sizeof(zip_stat_t));
    case ZIP_SOURCE_TELL: result = zip_source_tell(o.file); break;
    case ZIP_SOURCE_SEEK: {
      zip_source_args_seek_t *seek =
          ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &o.error);
      if (!seek) return -1;
      result = zip_source_seek(o.file, seek->offset, seek->whence);
      break;
    }
    default:  // REMOVE, asked only of an empty archive: a package never is
      zip_error_set(&o.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
  return result < 0 ? FileError(o) : result;
}

zip_int64_t OutputCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command) {
  ArchiveOutput &o = *static_cast<ArchiveOutput *>(state);
  switch (command) {
    case ZIP_SOURCE_BEGIN_WRITE: return BeginWrite(o);
    case ZIP_SOURCE_WRITE: return Write(o, data, length);
    case ZIP_SOURCE_SEEK_WRITE: return SeekWrite(o, data, length);
    case ZIP_SOURCE_TELL_WRITE: return zip_int64_t(o.position);
    case ZIP_SOURCE_COMMIT_WRITE: return CommitWrite(o);
    case ZIP_SOURCE_ROLLBACK_WRITE: return RollbackWrite(o);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&o.error, data, length);
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_FREE: zip_source_free(o.file); o.file = nullptr; return 0;
    default: return Forward(o, data, length, command);
  }
}

// libzip's file output for `name` behind the window; null with `error` set.
zip_source_t *NewOutput(ArchiveOutput &o, const char *name, zip_error_t *error) {
  o.file = zip_source_file_create(name, 0, -1, error);
  if (!o.file) return nullptr;
  zip_source_t *output = zip_source_function_create(OutputCallback, &o, error);
  if (output) return output;
  zip_source_free(o.file);
  o.file = nullptr;
  return nullptr;
}

// ---- the package

struct Package {
  WideString dir;                 // private folder, removed on every path
  WideString reserved;            // the archive's name, moved onto the destination
  std::string archiveName;        // the same in UTF-8, for libzip
  ArchiveOutput output;           // where libzip writes; outlives the archive
  zip_t *archive = nullptr;
  std::deque<std::string> texts;  // built texts; libzip reads them at close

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
  if (output) p.archive = zip_open_from_source(output, ZIP_CREATE, &ze);
  if (output && !p.archive) zip_source_free(output);
  if (!p.archive)
    Fail("can't open the archive '%s': %s", p.archiveName.c_str(), zip_error_strerror(&ze));
  zip_error_fini(&ze);
  return p.archive != nullptr;
}

bool AddSource(Package &p, const char *entry, zip_source_t *source, zip_int32_t method) {
  if (!source) return Fail("can't add '%s': %s", entry, zip_strerror(p.archive));
  zip_int64_t index = zip_file_add(p.archive, entry, source, 0);
  if (index < 0) {
    zip_source_free(source);
    return Fail("can't add '%s': %s", entry, zip_strerror(p.archive));
  }
  if (zip_set_file_compression(p.archive, zip_uint64_t(index), method, 0) < 0)
    return Fail("can't set the compression of '%s': %s", entry, zip_strerror(p.archive));
  return true;
}

bool AddText(Package &p, const char *entry, const char *text, size_t length) {
  zip_source_t *source = zip_source_buffer(p.archive, text, length, 0);
  return AddSource(p, entry, source, ZIP_CM_DEFLATE);
}

bool AddBuilt(Package &p, const char *entry, std::string text) {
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
    if (name.empty() && !sources[i].empty())  // else the probe would report "can't open ''"
      return Fail("page %i: '%s' is not a UTF-8 file name", int(i + 1), sources[i].c_str());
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

bool AddPages(Package &p, const SourceList &sources) {
  char entry[64];
  for (size_t i = 0; i < sources.size(); i++) {
    int32_t width = 0, height = 0, pixelType = 0, xdpi = 0, ydpi = 0;
    std::string path = FileName(sources[i]);
    if (!ProbeJpegHeader(path.c_str(), &width, &height, &pixelType, &xdpi, &ydpi))
      return Fail("page %i: '%s' is not a JPEG file that can be read", int(i + 1),
                  sources[i].c_str());
    std::snprintf(entry, sizeof entry, "Documents/1/Pages/%i.fpage", int(i + 1));
    if (!AddBuilt(p, entry, PageText(int(i + 1), width, height, xdpi, ydpi))) return false;
  }
  return true;
}

bool Close(Package &p) {
  zip_t *archive = p.archive;
  if (zip_close(archive) == 0) {
    p.archive = nullptr;
    return true;
  }
  return Fail("can't write the archive: %s", zip_strerror(archive));  // discarded by ~Package
}

bool Commit(Package &p, const std::string &destination) {
  WideString target = Utf8ToWide(destination);
  if (target.empty()) return Fail("the destination '%s' is not a valid name", destination.c_str());
  if (platform::MoveFileReplace(p.reserved, target)) return true;
  return Fail("can't move the document to '%s': %s", destination.c_str(), PlatformError().c_str());
}

}  // namespace

bool WriteXpsPackage(std::string destination, SourceList sources) {
  if (sources.size() > size_t(INT32_MAX / 3)) return Fail("too many sources");
  Package p;
  return Open(p) && AddFixedParts(p) &&
         AddBuilt(p, "Documents/1/FixedDocument.fdoc", DocumentText(int(sources.size()))) &&
         AddImages(p, sources) && AddPageRels(p, sources.size()) && AddPages(p, sources) &&
         Close(p) && Commit(p, destination);
}
