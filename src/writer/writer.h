// The XPS writer as its callers (the bindings, the programs) see it: sources,
// the document's choices and the call's context in, a package or the reason
// out. The writer prints nothing: it tells through the context's events
// (XpsContext, with the document's types in xps/xps.h).
#ifndef TOXPS_WRITER_H
#define TOXPS_WRITER_H

#include <string>

#include "package/package_sink.h"
#include "xps/xps.h"

// Writes one XPS document with a page per source to `destination`. True only
// when the whole package is in place; on false the destination is as it was,
// nothing is left behind and `error` says why. Never throws.
bool WriteXpsPackage(const std::string &destination, const SourceList &sources,
                     const XpsOptions &options, const XpsContext &context, XpsError *error);

// Writes the same document to `sink` as it is made, in one pass: its first
// bytes go out before the last picture is read. On false `error` says why
// (a sink's failure by the sink's reason) and what the sink took is no
// document. Never throws.
bool WriteXpsPackageTo(PackageSink *sink, const SourceList &sources, const XpsOptions &options,
                       const XpsContext &context, XpsError *error);

#endif
