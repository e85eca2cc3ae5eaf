// The sources' headers, read on several threads; see source_headers.h.
#include "xps/source_headers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "pictures/tiff_header.h"
#include "platform/platform.h"
#include "xps/xps_internal.h"

namespace {

// Pages are handed out in runs of this many: few enough claims to share,
// short enough runs that the caller's events keep coming.
const size_t kRun = 64;
// Threads beside the caller's: opening files is most of a header's cost, and
// more than these gain nothing measurable; as many on two cores, where they
// still gain.
const size_t kHelpers = 3;

// A TIFF source is a page where its file is its part as it is: its only
// page, which both readers draw from the file alike. Pages that need a
// container of their own (several pages, orientation, a resolution the
// readers take differently) are refused.
bool TiffAsItIs(FILE *file, uint64_t size, std::string *reason) {
  TiffInput in;
  in.file = file;
  in.size = size;
  std::vector<TiffPageFacts> pages;
  if (!ReadTiffPages(in, &pages, reason)) return false;
  if (pages.size() == 1 && pages[0].place.unchanged) return true;
  *reason = pages.size() > 1 ? "a TIFF file of " + std::to_string(pages.size()) +
                                   " pages, which this version writes only one by one"
                             : "a TIFF page that would need a new container, which this "
                               "version does not write yet";
  return false;
}

// One header read; the reason a source cannot be used goes back to the
// caller, who names the page.
void ReadSource(const std::string &source, PlannedPage *planned, SourceRead *read) {
  planned->source = source;
  if (source.find('\0') != std::string::npos) {
    read->ok = false;
    read->reason = "the name holds a zero byte";
    return;
  }
  std::string name = FileName(source);
  if (name.empty() && !source.empty()) {
    read->ok = false;
    read->reason = "not a UTF-8 file name";
    return;
  }
  FILE *file = platform::OpenForReading(name.c_str(), &planned->size);
  if (file == nullptr) {
    read->ok = false;
    read->openFailed = true;
    read->reason = platform::ErrorText(platform::LastError());
    read->name = std::move(name);
    return;
  }
  // The reader takes the file in blocks of its own: stdio's buffer would only
  // cost a copy, and a look at the file's size to choose it.
  std::setvbuf(file, nullptr, _IONBF, 0);
  read->ok = ReadImageHeader(file, &planned->header, &read->reason, HeaderMessages::kKept,
                             &read->kept);
  if (read->ok && planned->header.format == ImageFormat::kTiff)
    read->ok = TiffAsItIs(file, planned->size, &read->reason);
  std::fclose(file);
}

// What the readers of one run found beyond plain success, once `done`.
struct Run {
  std::atomic<bool> done{false};
  bool outOfMemory = false;
  size_t end = 0;  // pages read: a run stops at a failure
  std::vector<std::pair<size_t, SourceRead>> notes;  // the pages with something to say
};

struct Reading {
  Reading(const SourceList &s, std::vector<PlannedPage> *p)
      : sources(s), pages(p), runs((s.size() + kRun - 1) / kRun) {}

  const SourceList &sources;
  std::vector<PlannedPage> *pages;
  std::vector<Run> runs;
  std::atomic<size_t> nextRun{0};
  std::atomic<size_t> firstFailure{SIZE_MAX};  // no page after it needs reading

  void Failed(size_t page) {
    size_t seen = firstFailure.load();
    while (page < seen && !firstFailure.compare_exchange_weak(seen, page)) {
    }
  }

  void ReadRun(size_t r) {
    Run &run = runs[r];
    size_t i = r * kRun, end = std::min(sources.size(), i + kRun);
    try {
      for (; i < end && i <= firstFailure.load(); i++) {
        SourceRead read;
        ReadSource(sources[i], &(*pages)[i], &read);
        bool ok = read.ok;
        if (!ok || !read.kept.empty()) run.notes.emplace_back(i, std::move(read));
        if (!ok) {
          Failed(i);
          i++;
          break;
        }
      }
    } catch (const std::bad_alloc &) {
      run.outOfMemory = true;
      Failed(r * kRun);
    }
    run.end = i;
    run.done.store(true, std::memory_order_release);
  }

  // Claims runs until none is left that may be needed; true when it read one.
  bool ReadNext() {
    size_t r = nextRun.fetch_add(1);
    if (r >= runs.size() || r * kRun > firstFailure.load()) return false;
    ReadRun(r);
    return true;
  }

  static void Help(void *reading) {
    Reading *self = static_cast<Reading *>(reading);
    while (self->ReadNext()) {
    }
  }
};

// The helpers are waited for on every way out, a throw included.
struct Helpers {
  std::vector<std::thread> threads;
  Reading *reading;
  void Join() {
    for (std::thread &t : threads) t.join();
    threads.clear();
  }
  ~Helpers() {
    reading->Failed(0);  // nothing more is claimed
    Join();
  }
};

size_t HelperCount(size_t runs) { return std::min(runs > 0 ? runs - 1 : 0, kHelpers); }

// Hands the run's pages to `visit`; false when it stopped there.
bool VisitRun(const Reading &reading, size_t r,
              const std::function<bool(size_t, const SourceRead &)> &visit) {
  const Run &run = reading.runs[r];
  if (run.outOfMemory) throw std::bad_alloc();
  static const SourceRead kPlain;
  auto note = run.notes.begin();
  for (size_t i = r * kRun; i < run.end; i++) {
    bool noted = note != run.notes.end() && note->first == i;
    if (!visit(i, noted ? note->second : kPlain)) return false;
    if (noted) ++note;
  }
  return true;
}

}  // namespace

bool ReadSourceHeaders(const SourceList &sources, std::vector<PlannedPage> *pages,
                       const std::function<bool(size_t, const SourceRead &)> &visit) {
  Reading reading(sources, pages);
  Helpers helpers{{}, &reading};
  size_t wanted = HelperCount(reading.runs.size());
  helpers.threads.resize(wanted);
  for (size_t k = 0; k < wanted; k++)
    if (!platform::StartWorker(&helpers.threads[k], Reading::Help, &reading)) {
      helpers.threads.resize(k);  // the runs are read by fewer
      break;
    }
  // This thread reads runs too, and between them hands on those done, in
  // order; once none is left to claim, the helpers' last ones are waited for.
  size_t visited = 0;
  for (bool claiming = true; visited < reading.runs.size();) {
    if (claiming && !reading.ReadNext()) {
      claiming = false;
      helpers.Join();
    }
    for (; visited < reading.runs.size(); visited++) {
      if (!reading.runs[visited].done.load(std::memory_order_acquire)) break;
      if (!VisitRun(reading, visited, visit)) return false;
    }
  }
  return true;
}
