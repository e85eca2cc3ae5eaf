// The console control handler of CleanUpOnInterrupt (see interrupt.h). A file
// of its own: the plug-in links the platform layer, and must carry no handler.
#include <windows.h>

#include "platform/interrupt.h"

namespace platform {

namespace {

CleanupRecord *handled = nullptr;  // set before the handler is installed

// Runs on a thread of its own while the conversion goes on, so a file the
// conversion holds open cannot be deleted yet; the rest goes.
BOOL WINAPI EndByConsoleEvent(DWORD) {
  RemoveRecorded(handled);
  return FALSE;  // the next handler, the system's, ends the process as the event would
}

}  // namespace

bool CleanUpOnInterrupt(CleanupRecord *record) {
  handled = record;
  return SetConsoleCtrlHandler(EndByConsoleEvent, TRUE) != 0;
}

}  // namespace platform
