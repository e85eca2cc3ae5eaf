#!/bin/sh
# sanitizer_armed.sh PROGRAM: every deliberate fault of PROGRAM must end it
# with the sanitizer's report, under the environment the tests run with.
set -u
program="$1"
failed=0
for row in "heap|AddressSanitizer: heap-use-after-free" \
           "overflow|runtime error: signed integer overflow" \
           "leak|LeakSanitizer: detected memory leaks"; do
  kind="${row%%|*}" report="${row#*|}"
  status=0
  output=$("$program" "$kind" 2>&1) || status=$?
  if [ "$status" -eq 0 ] || ! printf '%s\n' "$output" | grep -qF "$report" ||
     printf '%s\n' "$output" | grep -q "continued after the fault"; then
    echo "FAIL $kind: exit $status"; printf '%s\n' "$output" | head -20; failed=1
  else
    echo "ok   $kind: stopped with exit $status"
  fi
done
exit $failed
