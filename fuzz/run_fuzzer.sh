#!/bin/sh
# run_fuzzer.sh TARGET CORPUS SEEDS [libFuzzer options...]
# Fuzzes from SEEDS and what CORPUS already holds; new inputs go to CORPUS and
# a failing input to CORPUS/../artifacts/. The target's own stderr (libjpeg's
# messages, thousands a second) is closed; libFuzzer and the sanitizers still
# report there.
set -eu
target="$1" corpus="$2" seeds="$3"
shift 3
artifacts="$(dirname "$corpus")/artifacts"
mkdir -p "$corpus" "$artifacts"
dict="$(dirname "$0")/$(basename "$target").dict"
if [ -f "$dict" ]; then
  # The target's dictionary and those it takes in, a line "#include NAME" each.
  whole="$(dirname "$corpus")/$(basename "$target").dict"
  { cat "$dict"; sed -n 's/^#include //p' "$dict" | while read -r name; do cat "$(dirname "$0")/$name"; done; } \
    > "$whole"
  set -- -dict="$whole" "$@"
fi
status=0
"$target" -close_fd_mask=2 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/$(basename "$target")-" "$@" "$corpus" "$seeds" || status=$?
if [ "$status" -ne 0 ]; then
  echo "$(basename "$target") failed; the input is in $artifacts/:" >&2
  ls -l "$artifacts" >&2
  echo "add it to fuzz/regressions/$(basename "$target")/ once fixed" >&2
fi
exit "$status"
