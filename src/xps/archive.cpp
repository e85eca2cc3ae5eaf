// The archive: built under a reserved name in a private folder, closed,
// synced, and only then moved over the destination.
#include "xps/archive.h"

#include <deque>

#include <zip.h>

#include "platform/platform.h"
#include "xps/archive_output.h"
#include "xps/xps_internal.h"

namespace {

struct Archive {
  platform::CleanupRecord *cleanup = nullptr;  // names the folder and the copy while they exist
  WideString dir;                 // private folder, removed on every path
  WideString reserved;            // the archive's name, moved onto the destination
  std::string archiveName;        // the same in UTF-8, for libzip
  ArchiveOutput output;           // where libzip writes; outlives the archive
  zip_t *zip = nullptr;
  std::deque<std::string> texts;  // built texts; libzip reads them at close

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

std::string Quoted(const WideString &path) { return "'" + utf::Encode(path) + "'"; }

bool Open(Archive &a, XpsError *error) {
  WideString folder;
  std::string name;
  if (!platform::TempFolder(folder, &name))
    return FailPlatform(error, "the temporary folder '" + name + "'");
  if (!platform::MakePrivateDir(folder, u"XPS", a.dir, a.cleanup))
    return FailPlatform(error, "a private folder in " + Quoted(folder));
  if (!platform::ReserveTempName(a.dir, u"XPS", a.reserved))
    return FailPlatform(error, "a temporary name in " + Quoted(a.dir));
  a.archiveName = utf::Encode(a.reserved);
  if (!platform::RemoveFile(a.reserved))  // libzip renames its output onto a free name
    return FailPlatform(error, "the temporary name " + Quoted(a.reserved));
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t *output = NewOutput(a.output, a.archiveName.c_str(), &ze);
  if (output) a.zip = zip_open_from_source(output, ZIP_CREATE, &ze);
  if (output && !a.zip) zip_source_free(output);
  if (!a.zip) Fail(error, "the archive '" + a.archiveName + "'", zip_error_strerror(&ze));
  zip_error_fini(&ze);
  return a.zip != nullptr;
}

bool Add(Archive &a, const PlannedPart &part, zip_source_t *source, XpsError *error) {
  if (!source) return Fail(error, "the part '" + part.name + "'", zip_strerror(a.zip));
  zip_int64_t index = zip_file_add(a.zip, part.name.c_str(), source, 0);
  if (index < 0) {
    zip_source_free(source);
    return Fail(error, "the part '" + part.name + "'", zip_strerror(a.zip));
  }
  zip_int32_t method = part.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
  if (zip_set_file_compression(a.zip, zip_uint64_t(index), method, 0) < 0)
    return Fail(error, "the part '" + part.name + "'", zip_strerror(a.zip));
  return true;
}

zip_source_t *SourceOf(Archive &a, const PackagePlan &plan, const PlannedPart &part) {
  if (part.content == PartContent::kImage)
    return zip_source_file(a.zip, plan.pages[part.index].source.c_str(), 0, -1);
  if (part.content == PartContent::kFixedText) {
    const FixedPart &fixed = kFixedParts[part.index];
    return zip_source_buffer(a.zip, fixed.text, fixed.length, 0);
  }
  a.texts.push_back(PartText(plan, part));
  return zip_source_buffer(a.zip, a.texts.back().data(), a.texts.back().size(), 0);
}

// libzip reads every source only now; a source that fails here is named by
// libzip's message, which carries the system's reason.
bool Close(Archive &a, XpsError *error) {
  zip_t *zip = a.zip;
  if (zip_close(zip) == 0) {
    a.zip = nullptr;
    return true;
  }
  return Fail(error, "writing the archive", zip_strerror(zip));  // discarded by ~Archive
}

// The archive reaches the disk before its name replaces the destination's,
// so that after a power loss the destination is the old document or the new.
bool Commit(const Archive &a, const platform::Destination &where, XpsError *error) {
  std::string subject = "the destination " + Quoted(where.target);
  if (!platform::AdoptAttributes(a.reserved, where)) return FailPlatform(error, subject);
  if (!platform::SyncFile(a.reserved)) return FailPlatform(error, "syncing the archive");
  if (!platform::MoveFileReplace(a.reserved, where.target, a.cleanup)) return FailPlatform(error, subject);
  return true;
}

}  // namespace

bool CheckDestination(const std::string &destination, platform::Destination *where,
                      XpsError *error) {
  std::string subject = "the destination '" + destination + "'";
  if (destination.find('\0') != std::string::npos)
    return Fail(error, subject, "the name holds a zero byte");
  WideString path = Utf8ToWide(destination);
  if (path.empty()) return Fail(error, subject, destination.empty() ? "no name" : "not a UTF-8 name");
  return platform::CheckDestination(path, *where) || FailPlatform(error, subject);
}

bool EmitPackage(const PackagePlan &plan, const platform::Destination &where, XpsError *error) {
  Archive a;
  a.cleanup = plan.options.cleanup;
  if (!Open(a, error)) return false;
  for (const PlannedPart &part : plan.parts)
    if (!Add(a, part, SourceOf(a, plan, part), error)) return false;
  return Close(a, error) && Commit(a, where, error);
}
