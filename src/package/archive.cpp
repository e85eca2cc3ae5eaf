// The archive: built under a reserved name in a private folder, written in
// one forward pass, synced, and only then moved over the destination.
#include "package/archive.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"
#include "package/archive_output.h"
#include "package/picture_feed.h"
#include "package/text_feed.h"
#include "package/zip_writer.h"
#include "xps/stored_once.h"
#include "platform/utf.h"
#include "xps/plan.h"

namespace {

// What the archive holds at the least: the bytes of the pictures stored
// as they are read, each part once (a decoded one's size is not known yet).
uint64_t StoredPictureBytes(const PackagePlan &plan) {
  uint64_t bytes = 0;
  for (size_t i = 0; i < plan.pages.size(); i++)
    if (plan.StoredAs(i) == i && !IsDecodedPage(plan.pages[i])) bytes += plan.pages[i].PartSize();
  return bytes;
}

// The writing's helpers, as the budget shares them.
ThreadBudget Helpers(const PackagePlan &plan, int threads) {
  CallShape shape;
  shape.manyTexts = TextFeed::ManyTexts(plan);
  return ShareThreads(threads, shape);
}

bool Fail(XpsError *error, std::string what, std::string reason,
          XpsErrorKind kind = XpsErrorKind::kSystem) {
  *error = XpsError{std::move(what), std::move(reason), kind};
  return false;
}

bool FailPlatform(XpsError *error, std::string what, XpsErrorKind kind = XpsErrorKind::kSystem) {
  return Fail(error, std::move(what), platform::ErrorText(platform::LastError()), kind);
}

// What the entries are written from: the texts made ahead, the pictures
// read (or made) ahead, each with its CRC before its header is due.
class Entries {
 public:
  // Every entry is stamped with the document's time.
  static ZipWriter NewZip(const PackagePlan &plan, PackageSink *sink) {
    uint16_t time, date;
    DosTimeAndDate(plan.time, &time, &date);
    return ZipWriter(sink, time, date);
  }

  // A failure of `sink` is of `sinkKind`: the archive's own file is the
  // system's, a caller's sink the destination.
  Entries(const PackagePlan &plan, const XpsContext &context, const ThreadBudget &helpers,
          PackageSink *sink, XpsErrorKind sinkKind)
      : sinkKind_(sinkKind), plan_(plan), events_(context.events), texts_(plan, helpers.textMakers),
        feed_(plan.pages, helpers, &plan.storedAs, &plan.sharedHashes),
        zip_(NewZip(plan, sink)) {
    zip_.Reserve(plan.parts.size());
  }

  bool Write(XpsError *error) {
    for (size_t i = 0; i < plan_.parts.size(); i++) {
      if (events_ && events_->StopRequested()) return *error = StoppedError(), false;
      const PlannedPart &part = plan_.parts[i];
      bool ok = part.content == PartContent::kImage ? Picture(i, part.index, error) : Text(i, error);
      if (!ok) return false;
    }
    std::string reason;
    if (!zip_.Finish([this](size_t i) { return PartName(plan_, plan_.parts[i]); }, &reason))
      return Fail(error, "writing the archive", reason, sinkKind_);
    return true;
  }

 private:
  bool Text(size_t part, XpsError *error) {
    const MadeText &made = texts_.Text(part);
    ZipEntry e;
    e.deflated = true;
    e.crc = made.crc;
    e.size = made.size;
    e.stored = made.deflated.size();
    std::string reason;
    if (!zip_.Begin(PartName(plan_, plan_.parts[part]), e, &reason) ||
        !zip_.Data(made.deflated.data(), made.deflated.size(), &reason))
      return Fail(error, "writing the archive", reason, sinkKind_);
    return true;
  }

  bool PictureFailed(size_t page, const FeedFailure &failure, XpsError *error) {
    const PlannedPage &p = plan_.pages[page];
    return Fail(error, PageSubject(page + 1, p.source), failure.Reason(p), XpsErrorKind::kSource);
  }

  bool Picture(size_t part, size_t page, XpsError *error) {
    FeedFailure failure;
    ZipEntry e;
    if (!feed_.Facts(page, &e.size, &e.crc, &failure)) return PictureFailed(page, failure, error);
    e.stored = e.size;
    std::string reason;
    if (!zip_.Begin(PartName(plan_, plan_.parts[part]), e, &reason))
      return Fail(error, "writing the archive", reason, sinkKind_);
    for (;;) {
      const unsigned char *data = nullptr;
      long long n = feed_.View(page, &data, SIZE_MAX, &failure);
      if (n < 0) return PictureFailed(page, failure, error);
      if (n == 0) break;
      if (!zip_.Data(data, size_t(n), &reason)) return Fail(error, "writing the archive", reason, sinkKind_);
    }
    Written(page, e.size);
    return true;
  }

  // The picture is in the archive, and so are the pictures after it that
  // are stored as an earlier one: their bytes are.
  void Written(size_t page, uint64_t size) {
    if (!events_) return;
    const PackagePlan &plan = plan_;
    events_->WrittenIn(page + 1, plan.pages.size(), plan.pages[page].source, size,
                       PictureForm(plan.pages[page]));
    for (size_t j = page + 1; j < plan.pages.size() && plan.StoredAs(j) != j; j++)
      events_->WrittenAs(j + 1, plan.pages.size(), plan.pages[j].source, plan.StoredAs(j) + 1);
  }

  XpsErrorKind sinkKind_;
  const PackagePlan &plan_;
  XpsEvents *events_;
  TextFeed texts_;
  PictureFeed feed_;
  ZipWriter zip_;
};

struct Archive {
  platform::CleanupRecord *cleanup = nullptr;  // names the folder and the copy while they exist
  std::string dir;                // private folder, removed on every path
  std::string reserved;           // the archive's name, moved onto the destination
  ~Archive() {
    if (!dir.empty()) platform::RemovePrivateDir(dir, cleanup);
  }
};

bool Open(Archive &a, ArchiveOutput &output, XpsError *error) {
  std::string folder;
  if (!platform::TempFolder(folder)) return FailPlatform(error, "the temporary folder " + ShownName(folder));
  if (!platform::MakePrivateDir(folder, "XPS", a.dir, a.cleanup))
    return FailPlatform(error, "a private folder in " + ShownName(folder));
  if (!platform::ReserveTempName(a.dir, "XPS", a.reserved))
    return FailPlatform(error, "a temporary name in " + ShownName(a.dir));
  std::string reason;
  if (!output.Open(a.reserved, &reason)) return Fail(error, "the archive " + ShownName(a.reserved), reason);
  return true;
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
  *error = XpsError{PageSubject(changed + 1, page.source), failure.Reason(page), XpsErrorKind::kSource};
  return false;
}

// The archive reached the disk (the output syncs it by the descriptor that
// wrote it) before its name replaces the destination's, so that after a
// power loss the destination is the old document or the new. Its
// attributes come after the sync: they may take away the caller's right to
// open it.
bool Commit(const Archive &a, const platform::Destination &where, XpsError *error) {
  std::string subject = "the destination " + ShownName(where.target);
  if (!platform::AdoptAttributes(a.reserved, where))
    return FailPlatform(error, subject, XpsErrorKind::kDestination);
  if (!platform::MoveFileReplace(a.reserved, where.target, a.cleanup))
    return FailPlatform(error, subject, XpsErrorKind::kDestination);
  return true;
}

}  // namespace

bool LocateDestination(const std::string &destination, platform::Destination *where,
                       XpsError *error) {
  std::string subject = "the destination " + ShownName(destination);
  if (destination.find('\0') != std::string::npos)
    return Fail(error, subject, "the name holds a zero byte", XpsErrorKind::kUsage);
  if (destination.empty()) return Fail(error, subject, "no name", XpsErrorKind::kUsage);
  return platform::ResolveDestination(destination, *where) ||
         FailPlatform(error, subject, XpsErrorKind::kDestination);
}

bool WritePackage(const PackagePlan &plan, const XpsContext &context, PackageSink *sink,
                  XpsError *error) {
  Entries entries(plan, context, Helpers(plan, context.threads), sink,
                  XpsErrorKind::kDestination);
  return entries.Write(error) && StillTheSame(plan, context, error);
}

namespace {

// The archive written unnamed in the destination's folder, synced, given
// its attributes and only then named: nothing is ever left, whatever ends
// the process. False with `tried` unset where the folder has no unnamed
// files (then a private folder serves).
bool EmitUnnamed(const PackagePlan &plan, const XpsContext &context,
                 const platform::Destination &where, bool *tried, XpsError *error) {
  size_t slash = where.target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : where.target.substr(0, slash);
  ArchiveOutput output;
  ThreadBudget helpers = Helpers(plan, context.threads);
  *tried = output.OpenUnnamed(folder);
  if (!*tried) return false;
  output.Reserve(StoredPictureBytes(plan));
  Entries entries(plan, context, helpers, &output, XpsErrorKind::kSystem);
  if (!entries.Write(error) || !StillTheSame(plan, context, error)) return false;
  std::string subject = "the destination " + ShownName(where.target);
  if (!platform::AdoptAttributesOf(output.Unnamed(), where))
    return FailPlatform(error, subject, XpsErrorKind::kDestination);
  if (!platform::LinkUnnamedReplace(output.Unnamed(), where.target, where.exists, context.cleanup))
    return FailPlatform(error, subject, XpsErrorKind::kDestination);
  return true;
}

}  // namespace

bool EmitPackage(const PackagePlan &plan, const XpsContext &context,
                 const platform::Destination &where, XpsError *error) {
  bool tried = false;
  bool written = EmitUnnamed(plan, context, where, &tried, error);
  if (tried) return written;
  Archive a;
  a.cleanup = context.cleanup;
  ArchiveOutput output;  // after the folder: closed before it is removed
  ThreadBudget helpers = Helpers(plan, context.threads);
  if (!Open(a, output, error)) return false;
  output.Reserve(StoredPictureBytes(plan));
  Entries entries(plan, context, helpers, &output, XpsErrorKind::kSystem);
  return entries.Write(error) && StillTheSame(plan, context, error) && Commit(a, where, error);
}
