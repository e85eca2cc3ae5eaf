// Removing a conversion's temporary files when a signal ends the process.
//
// A program that a signal from outside may end (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, a timer's, a user's, ...; a console event on Windows) owns one
// CleanupRecord, installs the handlers with
// CleanUpOnInterrupt and hands the record to the writer (XpsContext::cleanup;
// a Lua host leaves it in the registry for the plug-in, see script/script.h).
// From its creation to its removal the writer's private folder is recorded
// there, and so is the hidden copy a move across file systems makes beside
// the destination while that copy exists; the handler removes what is
// recorded, then the process ends as the signal would. For the instant
// between making the folder (or the copy) and recording it, a writer given a
// record holds those three signals off on its own thread; one that comes
// then is handled right after.
//
// The host and the plug-in each have their own copy of this code, and the
// handler may run at any moment: the record is plain bytes and lock-free
// atomics, and every path in it is complete while its slot is held.
#ifndef TOXPS_PLATFORM_INTERRUPT_H
#define TOXPS_PLATFORM_INTERRUPT_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#ifndef _WIN32
#include <csignal>
#endif

namespace platform {

// The longest path the system takes, terminator included (PATH_MAX).
const size_t kRecordedPathBytes = 4096;

// One path in the form the system opens it by (UTF-8 on Windows).
struct RecordedPath {
  enum : int { kFree, kWriting, kHeld, kRemoving };
  std::atomic<int> state{kFree};  // `path` is complete and unchanging while kHeld or kRemoving
  char path[kRecordedPathBytes] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the state");

const uint32_t kCleanupRecordVersion = 1;

struct CleanupRecord {
  // Checked by the plug-in before use: a host built from other sources may
  // hand it another layout.
  uint32_t version = kCleanupRecordVersion;
  uint32_t size = sizeof(CleanupRecord);
  RecordedPath folder;  // the private folder
  RecordedPath copy;    // the hidden copy beside the destination
};

// Whether this build can use a record a host handed over.
bool Usable(const CleanupRecord &record);

// The writer's side. Records `path` in a free slot; false, recording nothing,
// when the slot is taken (a concurrent conversion has it: only one is
// covered at a time) or the path does not fit.
bool Hold(RecordedPath *slot, const char *path);
// Frees the slot when it still holds `path`; a slot that a handler is
// emptying is its to free.
void Release(RecordedPath *slot, const char *path);

// The handler's side: removes the recorded copy, and the recorded folder
// with the files in it. Async-signal-safe on POSIX: no heap, no stdio.
void RemoveRecorded(CleanupRecord *record);

// The program's side: makes every signal of EndingSignals remove what
// `record` holds and then end the process by the same signal, with its
// default action (a shell sees 128 + the signal). A signal that is ignored
// when this is called (nohup, a background job) stays ignored, and one that
// already has a handler (a profiler's SIGPROF) keeps it. SIGXFSZ is
// ignored instead: a write past a file-size limit then fails with EFBIG, as
// on a full disk, and the writer removes its files on the way out. On
// Windows a console control handler removes them and leaves the end to the
// default handler.
// `record` must outlive the process's last conversion. Never called by the
// plug-in, which lives in another program's process.
bool CleanUpOnInterrupt(CleanupRecord *record);

// ---- within the platform layer

#ifndef _WIN32
// Adds to `set` the signals whose default action ends the process and that
// come from outside the program (a terminal, kill, a timer, a resource
// limit, a closed pipe, the real-time ones): what CleanUpOnInterrupt takes
// over, and what the writer holds off while it makes something the record
// does not name yet. The program's own faults (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS) keep their default, so that a core dump
// or a sanitizer sees them as they were; SIGXFSZ is not here (see
// CleanUpOnInterrupt).
void AddEndingSignals(sigset_t *set);
#endif

// The slots of a record that may be absent.
inline RecordedPath *FolderSlot(CleanupRecord *record) { return record ? &record->folder : nullptr; }
inline RecordedPath *CopySlot(CleanupRecord *record) { return record ? &record->copy : nullptr; }

// The removals RemoveRecorded makes, by the recorded names (platform_posix.cpp,
// platform_windows.cpp); async-signal-safe on POSIX.
bool RemoveNamedFile(const char *path);
bool RemoveNamedFolderOfFiles(const char *path);

}  // namespace platform

#endif
