// What libzip reads the parts from. A built text is made and deflated a
// little ahead of libzip and dropped once copied, so memory stays flat in
// the page count (text_feed.h); the pictures are read ahead of libzip, in
// its order (picture_feed.h).
#ifndef TOXPS_PACKAGE_PART_SOURCES_H
#define TOXPS_PACKAGE_PART_SOURCES_H

#include <memory>

#include <zip.h>

#include "xps/plan.h"

// The helper threads the sources may use: to make the texts ahead
// (text_feed.h), and to read the pictures ahead (as XpsContext::threads:
// negative, as many as pay off).
struct WritingHelpers {
  size_t texts = 0;
  int pictures = 0;
};

// What the sources of one archive share (the texts made ahead, the
// pictures' read-ahead); outlives the archive, and the plan outlives it.
// `events` (may be null) are asked before each part whether to stop, and
// hear of each picture once libzip has copied it. May throw std::bad_alloc.
class SourceShared;
std::unique_ptr<SourceShared, void (*)(SourceShared *)> NewSourceShared(
    const PackagePlan &plan, XpsEvents *events, const WritingHelpers &helpers);

// Sources owned by libzip once added (null on failure): the text of the
// plan's parts[part], the file of its pages[page]. The plan and the shared
// state must outlive the archive.
zip_source_t *NewTextSource(zip_t *zip, size_t part, SourceShared *shared);
zip_source_t *NewPictureSource(zip_t *zip, size_t page, SourceShared *shared);

// When a picture could not be copied (libzip then fails with the code it was
// given): its page and file, and why. False when none failed.
bool PictureFailure(const SourceShared *shared, XpsError *error);

#endif
