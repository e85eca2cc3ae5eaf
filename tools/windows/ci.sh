#!/bin/bash
# CI of the 32-bit Windows build: installs the cross compilers and wine,
# cross-builds the dependencies, the plug-in, xpshost.exe and toxps.exe, and
# runs their tests under wine against the Linux build (made here too if it is
# missing).
# Exits non-zero on the first failure.
#   tools/windows/ci.sh
# TOXPS_WIN_BUILD: the Windows build folder (default <repo>/build-win);
# TOXPS_LINUX_BUILD: the Linux build folder (default <repo>/build).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
export TOXPS_WIN_BUILD=${TOXPS_WIN_BUILD:-$root/build-win}
linux=${TOXPS_LINUX_BUILD:-$root/build}
start=$SECONDS

step() { printf '== %s (%d s)\n' "$*" $((SECONDS - start)); }

step "dependencies"
"$here/build-deps.sh"

step "Linux build"
(cd "$root" && tools/setup.sh && BUILD_DIR="$linux" tools/build.sh)

step "cross build"
cmake -S "$root" -B "$TOXPS_WIN_BUILD/main" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DTOXPS_WIN_DEPS="$TOXPS_WIN_BUILD/deps" -DTOXPS_LINUX_BUILD="$linux" >/dev/null
ninja -C "$TOXPS_WIN_BUILD/main"

step "tests under wine"
# Each test has its own time limit; this one holds for any that lacks it.
(cd "$TOXPS_WIN_BUILD/main" && ctest --output-on-failure --timeout 600 -j"$(nproc)")
step "done"
