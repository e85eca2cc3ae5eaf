// The record's protocol (see interrupt.h): a writer claims a free slot, fills
// in the path and marks it held; a handler takes a held slot for removal;
// the writer frees its own slot when it is done with the path.
#include "platform/interrupt.h"

#include <cstring>

namespace platform {

namespace {

// The handler's claim: only a complete path is removed, and only once.
bool Claim(RecordedPath &slot) {
  int held = RecordedPath::kHeld;
  return slot.state.compare_exchange_strong(held, RecordedPath::kRemoving);
}

}  // namespace

bool Usable(const CleanupRecord &record) {
  return record.version == kCleanupRecordVersion && record.size == sizeof(CleanupRecord);
}

bool Hold(RecordedPath *slot, const char *path) {
  if (slot == nullptr) return false;
  size_t length = std::strlen(path);
  int free = RecordedPath::kFree;
  if (length >= sizeof slot->path ||
      !slot->state.compare_exchange_strong(free, RecordedPath::kWriting))
    return false;
  std::memcpy(slot->path, path, length + 1);
  slot->state.store(RecordedPath::kHeld);
  return true;
}

// Only the writer that holds `path` frees it, so the path cannot change
// between the comparison and the exchange.
void Release(RecordedPath *slot, const char *path) {
  if (slot == nullptr || slot->state.load() != RecordedPath::kHeld) return;
  if (std::strcmp(slot->path, path) != 0) return;
  int held = RecordedPath::kHeld;
  slot->state.compare_exchange_strong(held, RecordedPath::kFree);
}

void RemoveRecorded(CleanupRecord *record) {
  if (record == nullptr) return;
  if (Claim(record->copy)) {
    RemoveNamedFile(record->copy.path);
    record->copy.state.store(RecordedPath::kFree);
  }
  if (Claim(record->folder)) {
    RemoveNamedFolderOfFiles(record->folder.path);
    record->folder.state.store(RecordedPath::kFree);
  }
}

}  // namespace platform
