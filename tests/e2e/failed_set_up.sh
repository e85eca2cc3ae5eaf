#!/bin/sh
# A test whose suite's set-up failed fails: it exits nonzero and says FAILED,
# never SKIPPED, which ctest would count as no failure.
#   failed_set_up.sh FAILING_SET_UP_PROGRAM
out=$("$1" 2>&1) && { echo "the program passed:"; echo "$out"; exit 1; }
if printf '%s\n' "$out" | grep -q 'SKIPPED' || ! printf '%s\n' "$out" | grep -q '^\[  FAILED  \] FailingSetUp.IsNotRun'; then
  echo "the test was not failed:"
  echo "$out"
  exit 1
fi
echo "failed_set_up: ok"
