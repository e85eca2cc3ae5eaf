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

}  // namespace

bool CleanUpOnInterrupt(CleanupRecord *record) {
  handled = record;
  struct sigaction action = {};
  action.sa_handler = EndBySignal;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);  // one cleanup, then the end
  for (int s : kEndingSignals) {
    struct sigaction old;
    if (sigaction(s, nullptr, &old) != 0) return false;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    if (sigaction(s, &action, nullptr) != 0) return false;
  }
  return true;
}

}  // namespace platform
