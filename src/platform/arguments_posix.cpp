/*
 * Hands back main's own array; nothing is converted, so the count goes unused.
 */
#include "platform/arguments.h"

namespace platform {

char **Utf8Arguments(int, char **argv) { return argv; }

}  // namespace platform
