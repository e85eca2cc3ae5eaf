// The sources' headers, read by several helpers; see source_headers.h.
#include "xps/source_headers.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "pictures/image_header.h"
#include "pictures/tiff_container.h"
#include "platform/platform.h"
#include "platform/work.h"
#include "xps/thread_budget.h"
#include "xps/xps_internal.h"

namespace {

// A picture MuPDF would draw as nothing is refused rather than written as a
// blank page: its resolution is the file's to mend. Restating it in the part
// would not do for every format (MuPDF reads a JPEG's Exif resolution before
// any JFIF segment), and one rule holds for all.
bool Drawn(const ImageHeader &h, std::string *reason) {
  if (DrawnByMupdf(h)) return true;
  *reason = std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels at " +
            std::to_string(h.xdpi) + " x " + std::to_string(h.ydpi) +
            " dpi: less than 1/96 inch, which MuPDF draws as nothing";
  return false;
}

// Every page of a TIFF file with its part, as the header read found them:
// the first in `planned`, the others after it.
bool TakeTiffPages(std::vector<TiffSourcePage> &pages, PlannedPage *planned, SourceRead *read) {
  for (size_t k = 0; k < pages.size(); k++)
    if (!Drawn(pages[k].header, &read->reason)) return read->pagesBefore = k, false;
  planned->header = pages[0].header;
  planned->part = std::move(pages[0].part);
  if (pages.size() == 1) return true;
  planned->more.reset(new std::vector<PlannedPage>(pages.size() - 1));
  for (size_t k = 1; k < pages.size(); k++) {
    PlannedPage &p = (*planned->more)[k - 1];
    p.source = planned->source;
    p.size = planned->size;
    p.header = pages[k].header;
    p.part = std::move(pages[k].part);
  }
  return true;
}

// One header read; the reason a source cannot be used goes back to the
// caller, who names the page.
void ReadSource(const std::string &source, const platform::FileIdentity *destination,
                PlannedPage *planned, SourceRead *read) {
  planned->source = source;
  if (source.find('\0') != std::string::npos) {
    read->ok = false;
    read->reason = "the name holds a zero byte";
    return;
  }
  platform::FileIdentity identity;
  platform::ReadHandle fd = platform::OpenForReadingAt(source, &planned->size, &identity);
  if (fd == platform::kNoFile) {
    read->ok = false;
    read->openFailed = true;
    read->reason = platform::ErrorText(platform::LastError());
    return;
  }
  if (destination && platform::SameFile(identity, *destination)) {  // by any name or link
    platform::CloseReading(fd);
    read->ok = false;
    read->reason = "the same file as the destination";
    return;
  }
  // The first block by the descriptor; a stream only for a file that goes on
  // past it, or a header beyond a JPEG's.
  unsigned char head[kImageHeadSize];
  size_t n = 0;
  FILE *file = nullptr;
  bool ok = platform::ReadSomeAt(fd, 0, head, sizeof head, &n);
  // A local file's read comes short only at its end; one of a network or
  // user-space file system may come short before it, so the size it was
  // planned with must agree.
  bool ended = n < sizeof head && uint64_t(n) == planned->size;
  if (ok && ImageHeaderNeedsStream(head, n, ended)) {
    file = platform::StreamOf(fd);
    fd = platform::kNoFile;
    // The reader takes the file in blocks of its own: stdio's buffer would
    // only cost a copy, and a look at the file's size to choose it.
    if (file) std::setvbuf(file, nullptr, _IONBF, 0);
    ok = file && platform::SeekFile(file, n);
  }
  if (!ok) {
    if (file) std::fclose(file);
    platform::CloseReading(fd);
    read->ok = false;
    read->reason = "can't read the file";
    return;
  }
  DecodedFacts facts;
  facts.width = 0;  // set only for a picture read by a decoder
  std::vector<TiffSourcePage> tiffPages;  // of a TIFF file: its pages, read in the one walk
  read->ok = ReadImageHeaderAfter(head, n, ended, file, &planned->header, &read->reason,
                                  HeaderMessages::kKept, &read->kept, &facts, &tiffPages);
  read->pagesBefore = tiffPages.size();
  if (read->ok && facts.width > 0) {
    planned->part.reset(new PicturePart);
    planned->part->decoding.reset(new Decoding);
    planned->part->decoding->facts = facts;
    read->ok = Drawn(planned->header, &read->reason);
  } else if (read->ok && !tiffPages.empty()) {  // a decoded page's header is its part's
    read->ok = TakeTiffPages(tiffPages, planned, read);
  } else if (read->ok) {
    read->ok = Drawn(planned->header, &read->reason);
  }
  if (file) std::fclose(file);
  platform::CloseReading(fd);
}

// What the readers of one run found beyond plain success.
struct Run {
  bool outOfMemory = false;
  bool failed = false;  // its last page could not be used
  size_t end = 0;       // pages read: a run stops at a failure
  std::vector<std::pair<size_t, SourceRead>> notes;  // the pages with something to say
};

// Reads run `r` into its place in the ring; false when a page failed, so
// that no later run is read.
bool ReadRun(const SourceList &sources, const platform::FileIdentity *destination,
             std::vector<PlannedPage> *pages, size_t r, Run *run) {
  run->notes.clear();
  run->outOfMemory = run->failed = false;
  size_t i = r * kRun, end = std::min(sources.size(), i + kRun);
  try {
    for (; i < end; i++) {
      SourceRead read;
      ReadSource(sources[i], destination, &(*pages)[i], &read);
      bool ok = read.ok;
      if (!ok || !read.kept.empty()) run->notes.emplace_back(i, std::move(read));
      if (!ok) {
        run->failed = true;
        i++;
        break;
      }
    }
  } catch (const std::bad_alloc &) {
    run->outOfMemory = true;
  }
  run->end = i;
  return !run->failed && !run->outOfMemory;
}


// Hands the run's pages to `visit`; false when it stopped there, at a page
// that failed whatever visit answered.
bool VisitRun(const Run &run, size_t r, const std::function<bool(size_t, const SourceRead &)> &visit) {
  if (run.outOfMemory) throw std::bad_alloc();
  static const SourceRead kPlain;
  auto note = run.notes.begin();
  for (size_t i = r * kRun; i < run.end; i++) {
    bool noted = note != run.notes.end() && note->first == i;
    if (!visit(i, noted ? note->second : kPlain)) return false;
    if (noted) ++note;
  }
  return !run.failed;
}

}  // namespace

// The budget's readers (xps/thread_budget.h), no more than there are runs;
// one run is read on the caller's thread.
size_t ReaderCount(size_t runs, int threads) {
  if (runs <= 1) return 0;
  return std::min(ShareThreads(threads).headerReaders, runs);
}

bool ReadSourceHeaders(const SourceList &sources, const platform::FileIdentity *destination,
                       std::vector<PlannedPage> *pages, int threads,
                       const std::function<bool(size_t, const SourceRead &)> &visit) {
  size_t runs = (sources.size() + kRun - 1) / kRun;
  size_t readers = ReaderCount(runs, threads);
  std::vector<Run> ring(std::max<size_t>(4 * readers, 1));  // room for a reader held up
  platform::Work work(readers, ring.size(), [&](uint64_t r) {
    return ReadRun(sources, destination, pages, size_t(r), &ring[r % ring.size()]);
  });
  // The readers stay a ring ahead of the runs handed on, in order; the
  // first failure ends the reading (the work runs no later run).
  for (size_t r = 0; r < runs; r++) {
    while (work.Added() < runs && work.Added() - work.Retired() < ring.size())
      work.Add(size_t(work.Added()));
    work.Retire();
    if (!VisitRun(ring[r % ring.size()], r, visit)) return false;
  }
  return true;
}
