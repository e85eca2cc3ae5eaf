#!/bin/sh
# memcheck.sh XPSHOST SAMPLES WORKOUT
# valgrind memcheck over end-to-end runs of the host and plug-in: no invalid
# access, no use of uninitialised memory, no definite or indirect leak.
set -eu
host="$1" samples="$2" workout="$3"
work=$(mktemp -d)
trap 'chmod -R u+rwX "$work"; rm -rf "$work"' EXIT
mkdir "$work/tmp"
export TMPDIR="$work/tmp"
failed=0

# check NAME STATUS EXPECTED-OUTPUT COMMAND...: STATUS is the host's own exit
# status; valgrind's findings exit 99.
check() {
  name="$1" want="$2" text="$3"
  shift 3
  status=0
  valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect --track-origins=yes "$@" >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne "$want" ] || ! grep -qF "$text" "$work/out"; then
    echo "FAIL $name: exit $status (want $want)"; cat "$work/out" "$work/err"; failed=1
  else
    echo "ok   $name"
  fi
}

check "conversion of every sample" 0 "ToXPS:OK" \
  "$host" convert "$work/out.xps" "$samples"/*.jpg
check "conversion failing on page 3" 1 "ToXPS:FAIL" \
  "$host" convert "$work/out.xps" "$samples"/*.jpg "$work/missing.jpg"
check "conversion failing at the move" 1 "ToXPS:FAIL" \
  "$host" convert "$work/no-folder/out.xps" "$samples"/*.jpg
check "ToXPS argument cases in one state" 0 "done" \
  "$host" -e 'print(ToXPS()); print(ToXPS("x.xps")); print(ToXPS({})); print(ToXPS("x", {}, 1))
              print(ToXPS(arg[1], {arg[2], 42})); print(ToXPS(arg[1], setmetatable({}, {}))); print("done")' \
  "$work/args.xps" "$(ls "$samples"/*.jpg | head -1)"
check "bitmap methods" 0 "bitmap workout done" \
  "$host" "$workout" "$samples"/*.jpg
# A folder that cannot be listed is a failure, not an empty one.
left=$(ls -A "$TMPDIR") || { echo "FAIL can't list $TMPDIR"; failed=1; }
[ -z "$left" ] || { echo "FAIL temporary files left:"; ls -la "$TMPDIR"; failed=1; }
exit $failed
