// The archive: built under a reserved name in a private folder, closed,
// synced, and only then moved over the destination.
#include "package/archive.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>

#include <zip.h>

#include "platform/platform.h"
#include "package/archive_output.h"
#include "package/part_sources.h"
#include "package/picture_feed.h"
#include "package/text_feed.h"
#include "xps/stored_once.h"
#include "xps/xps_internal.h"

namespace {

// What libzip is given as every entry's time: any one time, the same for all,
// so that its headers all carry what it made of it.
const time_t kLibzipTime = 315532800;

// The helpers of the writing, of those allowed: the writer thread where it
// gains (see ArchiveOutput), those making texts where there are many, the
// read-ahead with the rest; with a bound, the read-ahead keeps one.
WritingHelpers Helpers(const PackagePlan &plan, int threads, ArchiveOutput *output) {
  WritingHelpers h;
  h.texts = TextFeed::HelpersFor(plan, threads);
  if (threads < 0) {
    h.pictures = threads;
    return h;
  }
  output->threaded = output->threaded && threads >= 2;
  int left = threads - (output->threaded ? 1 : 0);
  h.texts = left < 2 ? 0 : std::min(h.texts, size_t(left - 1));
  h.pictures = left - int(h.texts);
  return h;
}

struct Archive {
  platform::CleanupRecord *cleanup = nullptr;  // names the folder and the copy while they exist
  std::string dir;                // private folder, removed on every path
  std::string reserved;           // the archive's name, moved onto the destination
  ArchiveOutput output;           // where libzip writes; outlives the archive
  std::unique_ptr<SourceShared, void (*)(SourceShared *)> shared;
  zip_t *zip = nullptr;

  Archive(const PackagePlan &plan, const XpsContext &context)
      : shared(NewSourceShared(plan, context.events, Helpers(plan, context.threads, &output))) {}
  ~Archive() {
    if (zip) zip_discard(zip);
    if (!dir.empty()) platform::RemovePrivateDir(dir, cleanup);
  }
};

bool Fail(XpsError *error, std::string what, std::string reason) {
  *error = XpsError{std::move(what), std::move(reason)};
  return false;
}

bool FailPlatform(XpsError *error, std::string what) {
  return Fail(error, std::move(what), platform::ErrorText(platform::LastError()));
}

bool Open(Archive &a, XpsError *error) {
  std::string folder;
  if (!platform::TempFolder(folder)) return FailPlatform(error, "the temporary folder " + ShownName(folder));
  if (!platform::MakePrivateDir(folder, "XPS", a.dir, a.cleanup))
    return FailPlatform(error, "a private folder in " + ShownName(folder));
  if (!platform::ReserveTempName(a.dir, "XPS", a.reserved))
    return FailPlatform(error, "a temporary name in " + ShownName(a.dir));
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t *output = NewOutput(a.output, a.reserved, &ze);
  if (output) a.zip = zip_open_from_source(output, ZIP_CREATE, &ze);
  if (output && !a.zip) zip_source_free(output);
  if (!a.zip) Fail(error, "the archive " + ShownName(a.reserved), zip_error_strerror(&ze));
  zip_error_fini(&ze);
  return a.zip != nullptr;
}

bool Add(Archive &a, const std::string &name, const PlannedPart &part, zip_source_t *source,
         XpsError *error) {
  if (!source) return Fail(error, "the part '" + name + "'", zip_strerror(a.zip));
  zip_int64_t index = zip_file_add(a.zip, name.c_str(), source, 0);
  if (index < 0) {
    zip_source_free(source);
    return Fail(error, "the part '" + name + "'", zip_strerror(a.zip));
  }
  zip_int32_t method = part.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
  // One time for all, which the output writes over with the document's own.
  if (zip_set_file_compression(a.zip, zip_uint64_t(index), method, 0) < 0 ||
      zip_file_set_mtime(a.zip, zip_uint64_t(index), kLibzipTime, 0) < 0)
    return Fail(error, "the part '" + name + "'", zip_strerror(a.zip));
  return true;
}

zip_source_t *SourceOf(Archive &a, const PackagePlan &plan, size_t part) {
  if (plan.parts[part].content == PartContent::kImage)
    return NewPictureSource(a.zip, plan.parts[part].index, a.shared.get());
  return NewTextSource(a.zip, part, a.shared.get());
}

// libzip reads every source only now: a picture that fails here is named by
// its page and file, anything else by libzip's message, which carries the
// system's reason.
bool Close(Archive &a, XpsError *error) {
  zip_t *zip = a.zip;
  if (zip_close(zip) == 0) {
    a.zip = nullptr;
    return true;
  }
  if (zip_error_code_zip(zip_get_error(zip)) == ZIP_ER_CANCELLED)  // a source saw the stop
    return *error = StoppedError(), false;
  if (PictureFailure(a.shared.get(), error)) return false;
  return Fail(error, "writing the archive", zip_strerror(zip));  // discarded by ~Archive
}


// A picture stored as another's part by its bytes shows that part: its own
// file, never copied, must still hold those bytes once the copy is done.
bool StillTheSame(const PackagePlan &plan, const XpsContext &context, XpsError *error) {
  size_t changed;
  if (StoredAsStillTheSame(plan, context.threads, &changed, error)) return true;
  if (changed == SIZE_MAX) return false;
  const PlannedPage &page = plan.pages[changed];
  FeedFailure failure;
  failure.change = FeedFailure::kOtherBytes;
  *error = XpsError{PageSubject(changed + 1, page.source), failure.Reason(page)};
  return false;
}

// The archive reached the disk as libzip committed it (the output syncs it
// by the descriptor that wrote it) before its name replaces the
// destination's, so that after a power loss the destination is the old
// document or the new. Its attributes come after the sync: they may take
// away the caller's right to open it.
bool Commit(const Archive &a, const platform::Destination &where, XpsError *error) {
  std::string subject = "the destination " + ShownName(where.target);
  if (!platform::AdoptAttributes(a.reserved, where)) return FailPlatform(error, subject);
  if (!platform::MoveFileReplace(a.reserved, where.target, a.cleanup)) return FailPlatform(error, subject);
  return true;
}

}  // namespace

bool LocateDestination(const std::string &destination, platform::Destination *where,
                       XpsError *error) {
  std::string subject = "the destination " + ShownName(destination);
  if (destination.find('\0') != std::string::npos)
    return Fail(error, subject, "the name holds a zero byte");
  if (destination.empty()) return Fail(error, subject, "no name");
  return platform::ResolveDestination(destination, *where) || FailPlatform(error, subject);
}

bool EmitPackage(const PackagePlan &plan, const XpsContext &context,
                 const platform::Destination &where, XpsError *error) {
  Archive a(plan, context);
  a.output.stamp = true;
  DosTimeAndDate(plan.time, &a.output.dosTime, &a.output.dosDate);
  a.cleanup = context.cleanup;
  if (!Open(a, error)) return false;
  for (size_t i = 0; i < plan.parts.size(); i++) {
    std::string name = PartName(plan, plan.parts[i]);  // first: nothing may throw while a source is unowned
    if (!Add(a, name, plan.parts[i], SourceOf(a, plan, i), error)) return false;
  }
  return Close(a, error) && StillTheSame(plan, context, error) && Commit(a, where, error);
}
