// Every source's header read before anything is written: several files at
// once, as opening them is most of the cost, with what each read found
// handed to the caller in page order on the caller's thread.
#ifndef TOXPS_XPS_SOURCE_HEADERS_H
#define TOXPS_XPS_SOURCE_HEADERS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "xps/plan.h"

struct SourceRead {
  bool ok = true;
  bool openFailed = false;  // the file itself could not be opened
  std::string reason;  // why the source cannot be used
  std::string kept;    // libjpeg's lines, each with its line end, to be told in page order
  size_t pagesBefore = 0;  // of a file of several pages that failed: the good ones before
};

// Files are opened in runs of this many pages (few enough items to share
// out, short enough that the caller's events keep coming), by
// ReaderCount(runs, threads) helpers: the header reads and the search for
// pictures of the same bytes alike.
const size_t kRun = 64;
size_t ReaderCount(size_t runs, int threads);

// Reads sources[i] into pages[i] (its source, size and header; the further
// pages of a TIFF file in pages[i].more) for every i,
// then calls visit(i, read) for each in order, as the reads come in, until
// visit gives false or a source fails (it is visited, and is the last). False
// when either happened. `threads` as XpsContext::threads (writer/writer.h):
// negative as many as pay off, 0 all on the caller's thread, N at most N. A
// source that is the file `destination` names (when not null) fails: the
// document would replace it. May throw std::bad_alloc.
bool ReadSourceHeaders(const SourceList &sources, const platform::FileIdentity *destination,
                       std::vector<PlannedPage> *pages, int threads,
                       const std::function<bool(size_t, const SourceRead &)> &visit);

#endif
