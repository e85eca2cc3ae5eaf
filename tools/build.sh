#!/bin/sh
# Configures and builds into build/ (or $BUILD_DIR) with any extra CMake
# options: every target, or only the targets named in $TARGETS.
set -eu
cd "$(dirname "$0")/.."
dir="${BUILD_DIR:-build}"
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
# shellcheck disable=SC2086  # TARGETS is a list of names
ninja -C "$dir" ${TARGETS:-}
