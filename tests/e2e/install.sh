#!/bin/sh
# Installs the build into a fresh prefix and uses it as a person would, from a
# clean environment that has only PATH: the exact set of installed files,
# both programs, both manual pages, and the plug-in and bitmap module from
# the stock interpreter.
#   tests/e2e/install.sh BUILD_DIR SAMPLES_DIR
set -eu
build=$(cd "$1" && pwd)
samples=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/toxps-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"

expected="bin/toxps
bin/xpshost
lib/lua/5.1/toxps.so
lib/lua/5.1/toxps/bitmap.so
share/man/man1/toxps.1
share/man/man1/xpshost.1"
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files:
$actual"

# Away from the build tree: a copy of the samples in a folder of its own.
mkdir "$work/run"
cp "$samples"/*.jpg "$work/run/"
clean() { (cd "$work/run" && env -i PATH="$prefix/bin:$PATH" HOME="$work" sh -c "$1"); }

version=$(clean 'toxps --version') || fail "toxps --version failed"
case $version in "toxps "[0-9]*) ;; *) fail "toxps --version said '$version'" ;; esac

for page in toxps xpshost; do
  text=$(clean "man --warnings -l '$prefix/share/man/man1/$page.1' 2>'$work/man.err'") ||
    fail "man -l $page.1 failed"
  [ ! -s "$work/man.err" ] || fail "man $page.1 warns: $(cat "$work/man.err")"
  echo "$text" | grep -q '^NAME' || fail "man $page.1 shows no NAME section"
  echo "$text" | grep -q "^ *$page - " || fail "man $page.1 names no $page"
done

# The installed host finds the installed plug-in; its document is the
# command's (the ZIP times aside, which tick every two seconds: compared
# entry by entry with unzip).
clean 'xpshost convert host.xps *.jpg >host.out 2>&1' || fail "xpshost convert: $(cat "$work/run/host.out")"
grep -q 'ToXPS:OK' "$work/run/host.out" || fail "xpshost convert said: $(cat "$work/run/host.out")"
clean 'toxps -o cli.xps *.jpg' || fail "toxps failed"
for document in host cli; do
  (cd "$work/run" && unzip -Z1 "$document.xps" >"$document.entries" &&
    unzip -p "$document.xps" >"$document.bytes") || fail "$document.xps is not a ZIP file"
done
cmp -s "$work/run/host.entries" "$work/run/cli.entries" || fail "the documents have other entries"
cmp -s "$work/run/host.bytes" "$work/run/cli.bytes" || fail "the documents' entries differ"
[ "$(wc -l <"$work/run/host.entries")" -gt 10 ] || fail "host.xps holds too few entries"

# The stock interpreter: the bitmap module by its name, the plug-in by its path.
lib=$prefix/lib/lua/5.1
cat >"$work/run/stock.lua" <<EOF
package.cpath = "$lib/?.so"
local bitmap = require "toxps.bitmap"
assert(bitmap == toxps.bitmap and type(bitmap.LoadBitmap) == "function")
local b = assert(LoadBitmap("portrait-gray-72dpi.jpg"))
assert(b:Width() > 0 and b:IsGray())
local calls = {}
function CallBack(text) calls[#calls + 1] = text end
assert(package.loadlib("$lib/toxps.so", "register_in_engine"))()
assert(ToXPS("stock.xps", {"portrait-gray-72dpi.jpg"}))
print(table.concat(calls, " "))
EOF
said=$(clean 'lua5.1 stock.lua') || fail "lua5.1 with the installed modules failed: $said"
case $said in *"ToXPS:OK") ;; *) fail "lua5.1 said: $said" ;; esac
unzip -Z1 "$work/run/stock.xps" | grep -qx 'Documents/1/Pages/1.fpage' || fail "stock.xps holds no page"
echo "install: ok"
