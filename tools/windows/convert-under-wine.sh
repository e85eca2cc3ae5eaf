#!/bin/bash
# The Windows plug-in as a host loads it: Lua's own lua.exe takes toxps.dll
# with package.loadlib and converts JPEG files under wine; the document is
# then read on the Linux side with mutool.
#   convert-under-wine.sh BUILD_DIR [LINUX_BUILD_DIR]
# BUILD_DIR is the cross build holding toxps.dll; with a Linux build beside
# it, its xpshost converts the same files and both packages must hold the
# same entries, in the same order, with the same bytes.
# Uses samples/*.jpg, or makes two JPEG files with cjpeg when there are none.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: convert-under-wine.sh BUILD_DIR [LINUX_BUILD_DIR]}" && pwd)
linux=${2:-}
deps=${TOXPS_WIN_DEPS:-$root/build-win/deps}
run=$build/convert-under-wine
wine_run=$here/wine-run.sh

fail() { echo "FAIL: $*" >&2; exit 1; }

# A JPEG of noise, w x h pixels, its JFIF header set to 96 dots per inch.
make_jpeg() {
  { printf 'P6 %d %d 255\n' "$2" "$3"; head -c $(($2 * $3 * 3)) /dev/urandom; } | cjpeg >"$1"
  printf '\001\000\140\000\140' | dd of="$1" bs=1 seek=13 conv=notrunc status=none
}

prepare() {
  rm -rf "$run" && mkdir -p "$run"
  cp "$build/toxps.dll" "$deps/bin/lua.exe" "$deps/bin/lua51.dll" "$run/"
  local samples=("$root"/samples/*.jpg)
  if [ -e "${samples[0]}" ]; then
    cp "${samples[@]}" "$run/"
  else
    make_jpeg "$run/wide.jpg" 320 200
    make_jpeg "$run/tall.jpg" 200 320
  fi
  printf 'old content\n' >"$run/kept.xps"
}

# One ToXPS call per line of the Lua table below; the script prints what
# CallBack heard and what ToXPS returned, one line each.
write_script() {
  local list="" f
  for f in "$run"/*.jpg; do list+="\"$(basename "$f")\", "; done
  cat >"$run/convert.lua" <<EOF
function CallBack(text) print("CallBack " .. text) end
assert(package.loadlib("toxps.dll", "register_in_engine"))()
print("result", ToXPS("out.xps", { $list }))
print("result", ToXPS("kept.xps", { "missing.jpg" }))
EOF
  echo "$list" | tr -cd ',' | wc -c
}

# The wine prefix's temporary folder, as a Unix path (see wine-run.sh).
wine_temp() {
  echo "${TOXPS_WIN_BUILD:-$root/build-win}/wineprefix/drive_c/users/$(id -un)/Temp"
}

# Each page drawn at 24 dpi must show something besides white paper.
check_pages() {
  local pages=$1 drawn
  rm -f "$run"/page-*.pnm
  mutool draw -q -r 24 -o "$run/page-%d.pnm" "$run/out.xps" 2>/dev/null || fail "mutool cannot read out.xps"
  drawn=$(ls "$run"/page-*.pnm | wc -l)
  [ "$drawn" = "$pages" ] || fail "mutool draws $drawn pages, not $pages"
  python3 - "$run"/page-*.pnm <<'PY' || fail "a page is blank"
import sys
for name in sys.argv[1:]:
    data = open(name, "rb").read()
    header_end = data.index(b"\n255\n") + 5
    if all(b == 255 for b in data[header_end:]):
        sys.exit(name + " is white")
PY
}

check() {
  local pages=$1 out expected temp before
  temp=$(wine_temp)
  before=$(ls -A "$temp" 2>/dev/null | wc -l)
  out=$(cd "$run" && "$wine_run" lua.exe convert.lua 2>"$run/stderr.txt" | tr -d '\r')
  echo "$out"
  expected=$(printf 'registered - XPS plug-in\nCallBack ToXPS:OK\nresult\ttrue\nCallBack ToXPS:FAIL\nresult\tfalse')
  [ "$out" = "$expected" ] || fail "unexpected output; stderr: $(cat "$run/stderr.txt")"
  [ "$(cat "$run/kept.xps")" = "old content" ] || fail "a failed call changed its destination"
  [ "$(ls -A "$temp" | wc -l)" = "$before" ] || fail "left in $temp: $(ls -A "$temp")"
  check_pages "$pages"
  echo "ok: $pages pages drawn from out.xps"
}

same_as_linux() {
  local sources
  mapfile -t sources < <(cd "$run" && ls *.jpg)
  (cd "$run" && "$linux/xpshost" --plugin "$linux/toxps.so" convert linux.xps "${sources[@]}" >/dev/null) ||
    fail "the Linux build cannot convert the same files"
  python3 - "$run/out.xps" "$run/linux.xps" <<'PY' || fail "the Windows and Linux packages differ"
import sys, zipfile
windows, linux = (zipfile.ZipFile(name) for name in sys.argv[1:])
names = [i.filename for i in windows.infolist()]
if names != [i.filename for i in linux.infolist()]:
    sys.exit("entries differ")
for name in names:
    if windows.read(name) != linux.read(name):
        sys.exit("entry differs: " + name)
PY
  echo "ok: the same package as the Linux build's"
}

main() {
  prepare
  local pages
  pages=$(write_script)
  check "$pages"
  [ -z "$linux" ] || same_as_linux
}

main "$@"
