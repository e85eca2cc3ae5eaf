// How many helper threads each stage of one call runs: decided here alone,
// from the caller's `threads` (XpsContext::threads, the same in every front
// end) and the processors this process may use. Each stage takes its share
// and runs no more of them than its work has (runs of names, pictures, texts).
#ifndef TOXPS_XPS_THREAD_BUDGET_H
#define TOXPS_XPS_THREAD_BUDGET_H

#include <cstddef>

struct ThreadBudget {
  size_t headerReaders = 0;   // the headers' reads, and the same-bytes search's
  size_t textMakers = 0;      // the pages' texts made and deflated ahead
  size_t readAhead = 0;       // the pictures read ahead (large files take one)
  size_t decoders = 0;        // pictures decoded and made PNG
};

// What the call is: whether it has texts enough for helpers to pay
// (TextFeed).
struct CallShape {
  bool manyTexts = false;
};

// `threads` negative: as many as pay off on `processors`; 0: none, everything
// on the caller's thread; N: at most N in every stage, the writing's shared
// between the text makers and the read-ahead in that order.
ThreadBudget ShareThreads(int threads, const CallShape &shape, unsigned processors);
// The same for the processors this process may use now.
ThreadBudget ShareThreads(int threads, const CallShape &shape = CallShape());

#endif
