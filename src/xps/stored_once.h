// Pictures stored once: a file named more than once, or files of identical
// bytes, become one part that every page showing them refers to.
#ifndef TOXPS_XPS_STORED_ONCE_H
#define TOXPS_XPS_STORED_ONCE_H

#include "xps/plan.h"

// Fills plan->storedAs when two of its pictures have the same bytes (left
// empty when none do). Only files of equal size are read, each once for its
// hash, on up to `threads` helpers (as XpsContext::threads); those of equal
// hashes once more to compare them. False, with the page and the reason,
// when such a file cannot be read. May throw std::bad_alloc.
bool FindSameBytes(PackagePlan *plan, int threads, XpsError *error);

#endif
