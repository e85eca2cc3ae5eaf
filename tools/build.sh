#!/bin/sh
# Configures and builds into build/ (or $BUILD_DIR) with any extra CMake options.
set -eu
cd "$(dirname "$0")/.."
dir="${BUILD_DIR:-build}"
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
ninja -C "$dir"
