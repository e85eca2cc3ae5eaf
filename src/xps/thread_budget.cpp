#include "xps/thread_budget.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

// Opening files is most of a header's cost, and of a small picture's: four
// readers gain on every machine measured, two cores included (a fifth on
// set C's small files); more gain nothing measurable.
const size_t kReaders = 4;
// Two helpers make texts as fast as the archive takes them; one falls behind.
const size_t kTextMakers = 2;
// Decoding and PNG encoding are processor work, a picture at a time: a
// helper a processor, up to this many, each holding a picture's samples.
const size_t kMostDecoders = 8;

}  // namespace

ThreadBudget ShareThreads(int threads, const CallShape &shape, unsigned processors) {
  ThreadBudget b;
  if (threads == 0) return b;
  if (threads < 0) {
    b.headerReaders = kReaders;
    b.textMakers = shape.manyTexts ? kTextMakers : 0;
    b.readAhead = kReaders;
    b.decoders = std::min<size_t>(std::max(processors, 1u), kMostDecoders);
    return b;
  }
  const size_t n = size_t(threads);
  b.headerReaders = std::min(n, kReaders);
  // The writing: text makers where there are many, the read-ahead (and the
  // decoders on its lanes) keeping one; the archive itself is written on
  // the caller's thread (package/archive_output.cpp).
  b.textMakers = shape.manyTexts && n >= 2 ? std::min(kTextMakers, n - 1) : 0;
  size_t pictures = n - b.textMakers;
  b.readAhead = std::min(pictures, kReaders);
  b.decoders = std::min(pictures, kMostDecoders);
  return b;
}

ThreadBudget ShareThreads(int threads, const CallShape &shape) {
  return ShareThreads(threads, shape, platform::UsableProcessors());
}
