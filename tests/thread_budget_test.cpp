// The one budget of helper threads: what each stage gets for a bound, for
// none and for the default, on one processor, two and fifteen.
#include <gtest/gtest.h>

#include "xps/thread_budget.h"

namespace {

TEST(ThreadBudget, EveryStageTakesItsShareOfTheOneBound) {
  struct Case {
    int threads;
    bool manyTexts, ownFile;
    unsigned processors;
    size_t readers, texts, readAhead, decoders;
    bool writer;
  } cases[] = {
      {0, true, true, 15, 0, 0, 0, 0, false},   // none: everything on the caller's thread
      {1, true, true, 15, 1, 0, 1, 1, false},   // one: the pictures'
      {2, true, true, 15, 2, 0, 1, 1, true},    // the writer thread first where it gains
      {2, true, true, 2, 2, 1, 1, 1, false},    // ... which it does not on two processors
      {2, true, false, 15, 2, 1, 1, 1, false},  // nor for a caller's sink
      {4, true, true, 15, 4, 2, 1, 1, true},
      {4, false, true, 15, 4, 0, 3, 3, true},   // few texts: their share is the pictures'
      {16, true, true, 15, 4, 2, 4, 8, true},   // no stage past what pays
      {-1, true, true, 15, 4, 2, 4, 8, true},   // as many as pay off
      {-1, false, true, 2, 4, 0, 4, 2, false},  // decoders a processor each
      {-1, true, true, 1, 4, 2, 4, 1, false},
      {-1, true, true, 0, 4, 2, 4, 1, false},   // processors unknown: one
  };
  for (const Case &c : cases) {
    CallShape shape;
    shape.manyTexts = c.manyTexts;
    shape.ownFile = c.ownFile;
    ThreadBudget b = ShareThreads(c.threads, shape, c.processors);
    SCOPED_TRACE(testing::Message() << "threads " << c.threads << ", " << c.processors
                                    << " processors, many texts " << c.manyTexts << ", own file "
                                    << c.ownFile);
    EXPECT_EQ(b.headerReaders, c.readers);
    EXPECT_EQ(b.textMakers, c.texts);
    EXPECT_EQ(b.readAhead, c.readAhead);
    EXPECT_EQ(b.decoders, c.decoders);
    EXPECT_EQ(b.writerThread, c.writer);
    if (c.threads >= 0) {  // a bound holds for the writing's threads together
      EXPECT_LE(b.textMakers + b.readAhead + (b.writerThread ? 1 : 0), size_t(c.threads));
    }
  }
}

}  // namespace
