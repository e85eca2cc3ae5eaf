// The writer's entries: plan the package, then write it.
#include <new>

#include "writer/writer.h"

#include "package/archive.h"
#include "xps/plan.h"

namespace {

// Plans, then writes by `write`; tells what was decoded once it is done.
template <typename Write>
bool Written(const SourceList &sources, const platform::FileIdentity *destination,
             const XpsOptions &options, const XpsContext &context, XpsError *error, Write write) {
  try {
    PackagePlan plan;
    // The time travels inside the plan, while events and threads go as arguments, so it is set
    // before planning starts.
    plan.time = context.time;
    // The || stops at a failed plan, so `write` runs only on one that PlanPackage completed.
    if (!PlanPackage(sources, destination, options, context.events, context.threads, &plan, error) ||
        !write(plan))
      return false;
    XpsNote note;
    // Without a listener the summary is not even asked for; a false from DecodedSummary means no
    // note is sent.
    if (context.events && DecodedSummary(plan, &note)) context.events->Note(note);
    return true;
  } catch (const std::bad_alloc &) {
    *error = XpsError{"the document", "out of memory", XpsErrorKind::kOutOfMemory};
  } catch (const std::exception &e) {
    *error = XpsError{"the document", e.what()};
  }
  // Reached only from the two handlers, once `error` is filled.
  return false;
}

}  // namespace

bool WriteXpsPackage(const std::string &destination, const SourceList &sources,
                     const XpsOptions &options, const XpsContext &context, XpsError *error) {
  platform::Destination where;
  // This step runs before Written, outside its handlers, so it needs its own.
  try {
    if (!LocateDestination(destination, &where, error)) return false;
  } catch (const std::bad_alloc &) {
    *error = XpsError{"the document", "out of memory", XpsErrorKind::kOutOfMemory};
    return false;
  }
  // The identity pointer and the lambda both refer to `where`, which therefore has to outlive this
  // call.
  return Written(sources, where.exists ? &where.identity : nullptr, options, context, error,
                 [&](const PackagePlan &plan) { return EmitPackage(plan, context, where, error); });
}

bool WriteXpsPackageTo(PackageSink *sink, const SourceList &sources, const XpsOptions &options,
                       const XpsContext &context, XpsError *error) {
  // A sink has no file identity, so the planner gets null, as for a destination that does not
  // exist.
  return Written(sources, nullptr, options, context, error,
                 [&](const PackagePlan &plan) { return WritePackage(plan, context, sink, error); });
}
