// Writing a planned package: the private folder, libzip, the write window,
// syncing and the final move belong here and nowhere else.
#ifndef TOXPS_XPS_ARCHIVE_H
#define TOXPS_XPS_ARCHIVE_H

#include <string>

#include "xps/plan.h"

// Builds the archive of `plan` in a private temporary folder, makes it
// durable and moves it over `destination`. On false nothing is left behind,
// the destination is as it was and `error` says which step failed and why.
bool EmitPackage(const PackagePlan &plan, const std::string &destination, XpsError *error);

#endif
