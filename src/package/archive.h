// Writing a planned package: the private folder, the entries in order, the
// write window, syncing and the final move belong here and nowhere else.
#ifndef TOXPS_PACKAGE_ARCHIVE_H
#define TOXPS_PACKAGE_ARCHIVE_H

#include <string>

#include "package/package_sink.h"
#include "platform/platform.h"
#include "xps/plan.h"

// Checks, before any work, that `destination` can be written (see
// platform::ResolveDestination) and tells where the document will go.
bool LocateDestination(const std::string &destination, platform::Destination *where,
                       XpsError *error);

// Builds the archive of `plan` in a private temporary folder, makes it
// durable and moves it to `where`. On false nothing is left behind, the
// destination is as it was and `error` says which step failed and why.
bool EmitPackage(const PackagePlan &plan, const XpsContext &context,
                 const platform::Destination &where, XpsError *error);

// Writes the archive of `plan` to `sink` (which must not be the durable
// file's: see EmitPackage), then checks that the pictures stored as
// another's still hold its bytes. On false `error` says why; what the sink
// took is the caller's to drop.
bool WritePackage(const PackagePlan &plan, const XpsContext &context, PackageSink *sink,
                  XpsError *error);

#endif
