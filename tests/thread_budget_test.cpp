// The one budget of helper threads: what each stage gets for a bound, for
// none and for the default, on one processor, two and fifteen.
#include <gtest/gtest.h>

#include "xps/thread_budget.h"

namespace {

TEST(ThreadBudget, EveryStageTakesItsShareOfTheOneBound) {
  struct Case {
    int threads;
    bool manyTexts;
    unsigned processors;
    size_t readers, texts, readAhead, decoders;
  } cases[] = {
      {0, true, 15, 0, 0, 0, 0},   // none: everything on the caller's thread
      {1, true, 15, 1, 0, 1, 1},   // one: the pictures'
      {2, true, 15, 2, 1, 1, 1},   // the texts' next
      {4, true, 15, 4, 2, 2, 2},
      {4, false, 15, 4, 0, 4, 4},  // few texts: their share is the pictures'
      {16, true, 15, 4, 2, 4, 8},  // no stage past what pays
      {-1, true, 15, 4, 2, 4, 8},  // as many as pay off
      {-1, false, 2, 4, 0, 4, 2},  // decoders a processor each
      {-1, true, 1, 4, 2, 4, 1},
      {-1, true, 0, 4, 2, 4, 1},   // processors unknown: one
  };
  for (const Case &c : cases) {
    CallShape shape;
    shape.manyTexts = c.manyTexts;
    ThreadBudget b = ShareThreads(c.threads, shape, c.processors);
    SCOPED_TRACE(testing::Message() << "threads " << c.threads << ", " << c.processors
                                    << " processors, many texts " << c.manyTexts);
    EXPECT_EQ(b.headerReaders, c.readers);
    EXPECT_EQ(b.textMakers, c.texts);
    EXPECT_EQ(b.readAhead, c.readAhead);
    EXPECT_EQ(b.decoders, c.decoders);
    if (c.threads >= 0) {  // a bound holds for the writing's threads together
      EXPECT_LE(b.textMakers + b.readAhead, size_t(c.threads));
    }
  }
}

}  // namespace
