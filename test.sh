#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite: the plain
# build (with valgrind's memcheck), the same tests built with AddressSanitizer
# and UBSan, and the fuzz targets for a bounded time (fuzz/README.md).
set -eu
cd "$(dirname "$0")"
tools/setup.sh clang-14 libclang-rt-14-dev llvm-14
tools/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)")
# valgrind cannot run sanitizer builds.
BUILD_DIR=build-asan tools/build.sh -DTOXPS_SANITIZE=ON
(cd build-asan && ctest --output-on-failure -j"$(nproc)" -LE memcheck)
# Each fuzz target runs for its bounded time whatever the core count.
CC=clang-14 CXX=clang++-14 BUILD_DIR=build-fuzz tools/build.sh -DTOXPS_FUZZ=ON -DTOXPS_TESTS=OFF
jobs=$(nproc)
[ "$jobs" -ge 3 ] || jobs=3
(cd build-fuzz && ctest --output-on-failure -j"$jobs")
