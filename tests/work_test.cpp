// The one way the writer uses helper threads: items run in their lane's
// order and retire in the order added, whatever thread ran them; the first
// failure stops what follows it; no thread asked for runs everything on the
// caller's; the helpers take no signal.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/work.h"

namespace {

// Items that write their number into the caller's ring and note the thread
// and order they ran in; item `failing` fails.
struct Recorder {
  explicit Recorder(size_t bound, uint64_t failing = UINT64_MAX) : ring(bound), failing(failing) {}
  std::vector<uint64_t> ring;
  uint64_t failing;
  std::mutex lock;
  std::vector<uint64_t> ran;
  std::vector<std::thread::id> threads;
  bool Run(uint64_t item) {
    std::this_thread::sleep_for(std::chrono::microseconds(item % 7 * 20));  // finish out of order
    ring[item % ring.size()] = item;
    std::lock_guard<std::mutex> hold(lock);
    ran.push_back(item);
    threads.push_back(std::this_thread::get_id());
    return item != failing;
  }
  std::function<bool(uint64_t)> Job() {
    return [this](uint64_t item) { return Run(item); };
  }
};

TEST(Work, RetiresInOrderAndRunsEachLaneInOrder) {
  for (size_t lanes : {size_t(0), size_t(1), size_t(4)}) {
    SCOPED_TRACE(std::to_string(lanes) + " lanes");
    const size_t bound = 5;
    Recorder r(bound);
    platform::Work work(lanes, bound, r.Job());
    ASSERT_EQ(work.Lanes(), lanes);
    // Kept full: the caller sees each item's own result at each retire.
    for (uint64_t i = 0; i < 300; i++) {
      if (work.Added() - work.Retired() == bound) {
        uint64_t oldest = work.Retired();
        ASSERT_TRUE(work.Retire());
        ASSERT_EQ(r.ring[oldest % bound], oldest);
      }
      ASSERT_TRUE(work.Add(size_t(i % 3)));  // lanes 0..2, taken modulo those started
    }
    EXPECT_TRUE(work.Drain());
    ASSERT_EQ(r.ran.size(), 300u);
    // Within a lane, the order added; every item of a lane on one thread.
    size_t used = lanes == 0 ? 1 : std::min<size_t>(lanes, 3);
    for (size_t lane = 0; lane < used; lane++) {
      uint64_t last = 0;
      bool first = true;
      std::thread::id thread;
      for (size_t k = 0; k < r.ran.size(); k++) {
        if (lanes != 0 && r.ran[k] % 3 % lanes != lane) continue;
        if (!first) {
          EXPECT_LT(last, r.ran[k]);
          EXPECT_EQ(thread, r.threads[k]);
        }
        last = r.ran[k], thread = r.threads[k], first = false;
      }
    }
  }
}

TEST(Work, NoLaneRunsEverythingOnTheCallersThreadAsAdded) {
  Recorder r(3);
  platform::Work work(0, 3, r.Job());
  for (uint64_t i = 0; i < 10; i++) {
    ASSERT_TRUE(work.Add(i));
    ASSERT_EQ(r.ran.size(), i + 1);  // before Add returned
    ASSERT_EQ(r.threads.back(), std::this_thread::get_id());
  }
  EXPECT_TRUE(work.Drain());
}

// The failing item and everything added after it retire as failed, the
// items before it keep their success, and nothing added once the failure is
// known runs.
TEST(Work, AFailureStopsWhatFollowsIt) {
  const uint64_t count = 40, bound = 8;
  for (size_t lanes : {size_t(0), size_t(1), size_t(3)})
    for (uint64_t failing : {uint64_t(0), count - 1, uint64_t(17)}) {
      SCOPED_TRACE(std::to_string(lanes) + " lanes, item " + std::to_string(failing) + " fails");
      Recorder r(bound, failing);
      platform::Work work(lanes, bound, r.Job());
      std::vector<bool> retired;
      uint64_t known = count;  // the first item added once the failure was known
      for (uint64_t i = 0; i < count; i++) {
        if (work.Added() - work.Retired() == bound) retired.push_back(work.Retire());
        if (known == count && work.Failed()) known = i;
        bool added = work.Add(size_t(i));
        if (known <= i) {
          EXPECT_FALSE(added) << i;
        }
      }
      while (work.Retired() < work.Added()) retired.push_back(work.Retire());
      ASSERT_EQ(retired.size(), count);
      for (uint64_t i = 0; i < count; i++) EXPECT_EQ(retired[i], i < failing) << i;
      EXPECT_TRUE(work.Failed());
      EXPECT_FALSE(work.Drain() && work.Add(0));
      std::lock_guard<std::mutex> hold(r.lock);
      for (uint64_t item : r.ran) {
        EXPECT_LT(item, known);
        if (lanes <= 1) {  // one thread: nothing after the failing item ran
          EXPECT_LE(item, failing);
        }
      }
    }
}

// Retire's own answers, one by one, for a failure in the middle.
TEST(Work, RetiresEachItemWithItsOwnResult) {
  for (size_t lanes : {size_t(0), size_t(2)}) {
    Recorder r(16, 5);
    platform::Work work(lanes, 16, r.Job());
    for (uint64_t i = 0; i < 10; i++) work.Add(size_t(i));
    for (uint64_t i = 0; i < 10; i++) EXPECT_EQ(work.Retire(), i < 5) << lanes << " lanes, item " << i;
  }
}

// Stopped with items queued behind a slow one: those never run, the work
// says so, and the end of the test (the threads joined) is the proof that
// nothing waits for ever.
TEST(Work, StopsEarly) {
  std::atomic<int> ran{0};
  std::atomic<bool> release{false};
  platform::Work work(1, 10, [&](uint64_t item) {
    if (item == 0)
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ran++;
    return true;
  });
  for (size_t i = 0; i < 10; i++) ASSERT_TRUE(work.Add(0));
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  work.Stop();  // waits for item 0, which is running or about to
  releaser.join();
  EXPECT_LE(ran.load(), 1);
  EXPECT_TRUE(work.Failed());
  EXPECT_FALSE(work.Add(0));
  EXPECT_FALSE(work.Drain());
}

TEST(Work, DrainWaitsForEveryItem) {
  std::atomic<int> ran{0};
  platform::Work work(3, 64, [&](uint64_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ran++;
    return true;
  });
  for (size_t i = 0; i < 30; i++) work.Add(i);
  EXPECT_TRUE(work.Drain());
  EXPECT_EQ(ran.load(), 30);
  EXPECT_EQ(work.Retired(), 30u);
}

// A helper takes no signal a program may handle; its maker's mask stays.
TEST(Work, HelpersTakeNoSignals) {
  sigset_t before, after, inside;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  platform::Work work(1, 1, [&](uint64_t) {
    return pthread_sigmask(SIG_BLOCK, nullptr, &inside) == 0;
  });
  ASSERT_TRUE(work.Add(0));
  ASSERT_TRUE(work.Drain());
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGXFSZ}) {
    EXPECT_TRUE(sigismember(&inside, signal)) << signal;
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}

}  // namespace
