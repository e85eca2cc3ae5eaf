// Pictures stored once: a file named more than once, or files of identical
// bytes, become one part that every page showing them refers to.
#ifndef TOXPS_XPS_STORED_ONCE_H
#define TOXPS_XPS_STORED_ONCE_H

#include "xps/plan.h"

// Fills plan->storedAs when two of its pictures have the same bytes (left
// empty when none do). Only files of equal size are read, each once. False,
// with the page and the reason, when such a file cannot be read.
bool FindSameBytes(PackagePlan *plan, XpsError *error);

#endif
