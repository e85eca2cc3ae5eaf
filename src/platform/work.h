// Work handed to helper threads: the one way the writer runs anything beside
// its caller's thread.
//
// Items are numbered 0, 1, 2, ... as they are added, and each is given to
// `run(item)` on the thread of its lane, after every earlier item of that
// lane, so that a lane may keep state from one item to its next (an open
// file). The caller retires them in the same order, each once it has been
// run: what an item needs (its data, its buffer) is the caller's, kept in a
// ring of `bound` places at item % bound, and free again once the item is
// retired. At most `bound` items are added and not yet retired: adding one
// more first waits for the oldest and retires it.
//
// The first item that fails (run gives false) stops the work: no item added
// after it starts, and every later one retires as failed. Stop does the same
// for every item not yet started. With no thread (asked for none, or the
// system gives none) every item runs on the caller's thread as it is added.
// The workers take no asynchronous signal, so that a program's handlers (and
// the clean-up on an interrupt, platform/interrupt.h) run on a thread of its
// own making.
#ifndef TOXPS_PLATFORM_WORK_H
#define TOXPS_PLATFORM_WORK_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class Work {
 public:
  // Starts up to `lanes` threads; `run` must not throw and must be safe to
  // call from every lane at once for different items. May throw
  // std::bad_alloc, before any thread is started.
  Work(size_t lanes, size_t bound, std::function<bool(uint64_t item)> run);
  ~Work();  // Stop()
  Work(const Work &) = delete;
  Work &operator=(const Work &) = delete;

  // The threads that run items (fewer than asked when the system gives
  // fewer); 0: items run on the caller's thread. Lanes are taken modulo it.
  size_t Lanes() const { return threads_.size(); }

  // Adds the next item (its number is Added() before the call) to `lane`;
  // false when the work has failed or stopped, and the item then counts as
  // added and failed.
  bool Add(size_t lane);
  // Waits for the oldest item not yet retired and retires it: whether it
  // ran and succeeded. Only when Added() > Retired().
  bool Retire();
  // Retires every item added: true when all succeeded.
  bool Drain();
  // No item that has not started will; waits for those running.
  void Stop();

  uint64_t Added() const { return added_; }
  uint64_t Retired() const { return retired_; }
  // Whether an item failed or the work stopped; later items do not run.
  bool Failed();

 private:
  enum State : uint8_t { kQueued, kRunning, kDone };
  struct Slot {
    State state = kDone;
    bool ok = false;
    size_t lane = 0;
  };
  static void Serve(void *lane);
  void ServeLane(size_t lane);
  bool Ends(uint64_t item) const { return stopped_ || item > failedAt_; }
  void RunHere(uint64_t item);

  std::function<bool(uint64_t)> run_;
  std::vector<Slot> slots_;  // item % bound, for the items added and not retired
  uint64_t added_ = 0, retired_ = 0;  // the caller's
  std::mutex lock_;
  std::condition_variable done_;           // an item is done
  std::vector<std::condition_variable> queued_;  // per lane: an item was added, or the end
  uint64_t failedAt_ = UINT64_MAX;         // the first item that failed
  bool stopped_ = false, ending_ = false;  // ending_: the threads are to return
  bool callerWaits_ = false;
  struct Lane {
    Work *work;
    size_t index;
    uint64_t next;  // the first item it has not looked at yet
  };
  std::vector<Lane> lanes_;
  std::vector<std::thread> threads_;
};

// Starts `run(arg)` on `worker`, a thread that takes no asynchronous
// signals. False, with nothing started, when the system gives no thread.
bool StartWorker(std::thread *worker, void (*run)(void *), void *arg);

}  // namespace platform

#endif
