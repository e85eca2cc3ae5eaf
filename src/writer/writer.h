// The XPS writer as its callers (the bindings, the programs) see it: sources,
// the document's choices and the call's context in, a package or the reason
// out. The writer prints nothing: it tells through the context's events.
#ifndef TOXPS_WRITER_H
#define TOXPS_WRITER_H

#include <string>

#include "xps/xps.h"

namespace platform {
struct CleanupRecord;  // platform/interrupt.h
}

// Where a call runs, apart from what the document says.
struct XpsContext {
  XpsEvents *events = nullptr;  // not owned, may be null
  // Where the call's temporary files are recorded for a signal handler that
  // removes them (platform/interrupt.h); not owned, may be null.
  platform::CleanupRecord *cleanup = nullptr;
  // Helper threads: kDefaultThreads as many as pay off on this machine, 0
  // everything on the caller's thread, N at most N.
  static const int kDefaultThreads = -1;
  int threads = kDefaultThreads;
};

// Writes one XPS document with a page per source to `destination`. True only
// when the whole package is in place; on false the destination is as it was,
// nothing is left behind and `error` says why. Never throws.
bool WriteXpsPackage(const std::string &destination, const SourceList &sources,
                     const XpsOptions &options, const XpsContext &context, XpsError *error);

#endif
