// The built parts' texts, made and deflated ahead of the ZIP writer in
// archive order. For a document of many small pictures, making each page's
// markup and relationships, deflating them and taking their CRCs is most of
// the writer's own work; a helper does it for the parts the archive comes
// to next, while it copies the ones before.
#ifndef TOXPS_PACKAGE_TEXT_FEED_H
#define TOXPS_PACKAGE_TEXT_FEED_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "xps/plan.h"

struct MadeText {
  std::string deflated;  // raw deflate data
  uint64_t size = 0;     // of the text
  uint32_t crc = 0;      // of the text
};

class TextFeed {
 public:
  // For `plan`'s built parts (every part but the pictures), made on up to
  // `helpers` threads (0: each is made when asked for). The plan must
  // outlive the feed. May throw std::bad_alloc.
  TextFeed(const PackagePlan &plan, size_t helpers);
  ~TextFeed();  // stops the helpers and waits for them
  TextFeed(const TextFeed &) = delete;
  TextFeed &operator=(const TextFeed &) = delete;

  // The text of plan.parts[part], valid until the next call. Parts asked
  // for in archive order come from the helpers; any other is made here.
  // Throws std::bad_alloc.
  const MadeText &Text(size_t part);

  // Whether `plan` has texts enough for helpers to pay (CallShape).
  static bool ManyTexts(const PackagePlan &plan);
  // The budget's text makers for `plan` alone, `threads` as
  // XpsContext::threads: none for a few texts.
  static size_t HelpersFor(const PackagePlan &plan, int threads);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#endif
