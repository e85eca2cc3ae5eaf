#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite: the plain
# build (with valgrind's memcheck), the same tests built with AddressSanitizer
# and UBSan, and the fuzz targets for a bounded time (fuzz/README.md).
set -eu
cd "$(dirname "$0")"
tools/setup.sh clang-14 libclang-rt-14-dev llvm-14
# Every test has a time limit of its own kind (tests/CMakeLists.txt); this
# one holds for any test that lacks it.
run_tests() {
  dir=$1 jobs=$2
  shift 2
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j"$jobs" "$@")
}
# A warning fails this build, so that none comes in unseen.
tools/build.sh -DTOXPS_WERROR=ON
run_tests build "$(nproc)"
# valgrind cannot run sanitizer builds.
BUILD_DIR=build-asan tools/build.sh -DTOXPS_SANITIZE=ON
run_tests build-asan "$(nproc)" -LE memcheck
# Each fuzz target runs for its bounded time whatever the core count; the
# fuzz tree builds only what its tests run.
CC=clang-14 CXX=clang++-14 BUILD_DIR=build-fuzz TARGETS=fuzz_targets tools/build.sh -DTOXPS_FUZZ=ON \
  -DTOXPS_TESTS=OFF
jobs=$(nproc)
[ "$jobs" -ge 3 ] || jobs=3
run_tests build-fuzz "$jobs"
