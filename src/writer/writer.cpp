// The writer's one entry: plan the package, then write it.
#include <new>

#include "writer/writer.h"

#include "package/archive.h"
#include "xps/plan.h"

bool WriteXpsPackage(const std::string &destination, const SourceList &sources,
                     const XpsOptions &options, const XpsContext &context, XpsError *error) {
  try {
    platform::Destination where;
    PackagePlan plan;
    plan.time = context.time;
    if (!LocateDestination(destination, &where, error) ||
        !PlanPackage(sources, where.exists ? &where.identity : nullptr, options, context.events,
                     context.threads, &plan, error) ||
        !EmitPackage(plan, context, where, error))
      return false;
    XpsNote note;
    if (context.events && DecodedSummary(plan, &note)) context.events->Note(note);
    return true;
  } catch (const std::bad_alloc &) {
    *error = XpsError{"the document", "out of memory", XpsErrorKind::kOutOfMemory};
  } catch (const std::exception &e) {
    *error = XpsError{"the document", e.what()};
  }
  return false;
}
