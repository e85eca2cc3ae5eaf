// The signal handlers of CleanUpOnInterrupt (see interrupt.h). A file of its
// own: the plug-in links the platform layer, and must carry no handler.
#include <cerrno>
#include <csignal>

#include "platform/interrupt.h"

namespace platform {

namespace {

CleanupRecord *handled = nullptr;  // set before any handler is installed

void EndBySignal(int signal) {
  int saved = errno;
  RemoveRecorded(handled);
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  raise(signal);  // blocked while this runs: on return it ends the process as it would have
  errno = saved;
}

// Takes over `signal` where it has its default action: one that is ignored,
// or that something loaded before has a handler for (a profiler's SIGPROF),
// is left to that. False when the system refuses (valgrind keeps one).
bool TakeOver(int signal, const struct sigaction &action) {
  struct sigaction old;
  if (sigaction(signal, nullptr, &old) != 0) return false;
  if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return true;
  return sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

bool CleanUpOnInterrupt(CleanupRecord *record) {
  handled = record;
  bool all = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  struct sigaction action = {};
  action.sa_handler = EndBySignal;
  sigemptyset(&action.sa_mask);
  AddEndingSignals(&action.sa_mask);  // one cleanup, then the end
  for (int s = 1; s < NSIG; s++)
    if (sigismember(&action.sa_mask, s) == 1) all = TakeOver(s, action) && all;
  return all;
}

}  // namespace platform
