// Preloaded into the program under test: a handler of SIGUSR1 of its own,
// installed before the program's main, as a profiler's for SIGPROF is.
#include <signal.h>

namespace {

void Ignore(int) {}

__attribute__((constructor)) void Install() {
  struct sigaction action = {};
  action.sa_handler = Ignore;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace
