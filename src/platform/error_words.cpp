// The words for what the two systems name differently or not at all, so
// that a message reads the same on both.
#include "platform/platform.h"

namespace platform {

const char *OwnWording(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNotRegularFile: return "Not a regular file";
    case ErrorKind::kIsDirectory: return "Is a directory";
    case ErrorKind::kNotUtf8: return "Not a UTF-8 name";
    default: return nullptr;
  }
}

}  // namespace platform
