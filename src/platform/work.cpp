// Items run on lanes of helper threads and retired in order; see work.h.
#include "platform/work.h"

#include <algorithm>
#include <utility>

namespace platform {

Work::Work(size_t lanes, size_t bound, std::function<bool(uint64_t)> run)
    : run_(std::move(run)), slots_(std::max<size_t>(bound, 1)), queued_(lanes) {
  lanes_.reserve(lanes);
  // Filled before the first thread starts: each thread keeps a pointer into lanes_, which a
  // reallocation would leave dangling.
  for (size_t i = 0; i < lanes; i++) lanes_.push_back(Lane{this, i, 0});
  threads_.resize(lanes);
  for (size_t i = 0; i < lanes; i++)
    if (!StartWorker(&threads_[i], Serve, &lanes_[i])) {
      threads_.resize(i);  // fewer lanes: items are taken modulo those started
      break;
    }
}

Work::~Work() {
  Stop();
  {
    // A worker tests ending_ and falls asleep under this lock, so the notification below cannot
    // slip in between and be lost.
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
  }
  for (size_t i = 0; i < threads_.size(); i++) queued_[i].notify_one();
  for (std::thread &t : threads_) t.join();
}

void Work::Serve(void *lane) {
  Lane *l = static_cast<Lane *>(lane);
  l->work->ServeLane(l->index);
}

// A lane's thread: its items in order, outside the lock; an item past the
// first failure, or after a stop, is done without running.
void Work::ServeLane(size_t lane) {
  Lane &me = lanes_[lane];
  const size_t n = slots_.size();
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    uint64_t item = UINT64_MAX;
    // Places below retired_ may already hold newer items; from there to added_ lie at most n
    // items, each with a place to itself.
    for (uint64_t i = std::max(me.next, retired_); i < added_; i++) {
      const Slot &s = slots_[i % n];
      if (s.lane == lane && s.state == kQueued) {
        item = i;
        break;
      }
    }
    if (item == UINT64_MAX) {
      if (ending_) return;
      queued_[lane].wait(hold);
      continue;
    }
    me.next = item + 1;
    Slot &s = slots_[item % n];
    if (!Ends(item)) {
      s.state = kRunning;
      // The place stays this item's while unlocked, as Retire does not pass it before kDone.
      hold.unlock();
      bool ok = run_(item);
      hold.lock();
      s.ok = ok;
      // Lanes can fail out of order: if item 7 fails and then item 5, this drops to 5, and item 6
      // retires as failed even if it succeeded.
      if (!ok) failedAt_ = std::min(failedAt_, item);
    }
    s.state = kDone;
    if (callerWaits_) done_.notify_one();
  }
}

void Work::RunHere(uint64_t item) {
  Slot &s = slots_[item % slots_.size()];
  s.state = kDone;
  s.ok = !Ends(item) && run_(item);
  if (!s.ok) failedAt_ = std::min(failedAt_, item);
}

bool Work::Add(size_t lane) {
  // With 4 places, 9 added and 5 retired, item 5 must go before item 9 can take place 1; had it
  // failed, failedAt_ still tells.
  if (added_ - retired_ == slots_.size()) Retire();
  uint64_t item = added_;
  Slot &s = slots_[item % slots_.size()];
  if (threads_.empty()) {
    added_++;
    RunHere(item);
    return s.ok;
  }
  std::lock_guard<std::mutex> hold(lock_);
  bool ends = Ends(item);
  s.lane = lane % threads_.size();
  // Stays false for an item that ends without running, so that it retires as failed.
  s.ok = false;
  s.state = ends ? kDone : kQueued;
  added_++;
  if (!ends) queued_[s.lane].notify_one();
  return !ends;
}

bool Work::Retire() {
  uint64_t item = retired_;
  Slot &s = slots_[item % slots_.size()];
  std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
  if (!threads_.empty()) {
    hold.lock();
    // An item of any lane signals done_, so each wake tests this one again.
    while (s.state != kDone) {
      callerWaits_ = true;
      done_.wait(hold);
      callerWaits_ = false;
    }
  }
  bool ok = s.ok && item <= failedAt_;  // one that ran after the failure counts as failed
  retired_++;
  return ok;
}

bool Work::Drain() {
  // Retire comes first in the && below so that it still runs after a failure.
  bool ok = true;
  while (retired_ < added_) ok = Retire() && ok;
  return ok;
}

void Work::Stop() {
  std::unique_lock<std::mutex> hold(lock_);
  // Set before the wait, which gives up the lock: a worker taking it then starts nothing new.
  stopped_ = true;
  const size_t n = slots_.size();
  auto running = [&] {
    for (uint64_t i = retired_; i < added_; i++)
      if (slots_[i % n].state == kRunning) return true;
    return false;
  };
  while (running()) {
    callerWaits_ = true;
    done_.wait(hold);
    callerWaits_ = false;
  }
  // Marked here so that Retire need not wait for a worker to reach them.
  for (uint64_t i = retired_; i < added_; i++)
    if (slots_[i % n].state == kQueued) slots_[i % n].state = kDone;
}

bool Work::Failed() {
  std::lock_guard<std::mutex> hold(lock_);
  return stopped_ || failedAt_ != UINT64_MAX;
}

}  // namespace platform
