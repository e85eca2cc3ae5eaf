#!/bin/sh
# luarocks make, run as its users would in a copy of the source tree, builds
# and installs require "toxps" and require "toxps.bitmap" into a rocks tree
# of its own, and lua5.1 takes them from there.
#   luarocks.sh SOURCE_DIR SAMPLES_DIR
set -eu
source=$(cd "$1" && pwd)
samples=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/toxps-rock-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "luarocks: $*" >&2; exit 1; }
mkdir "$work/src"
(cd "$source" && git ls-files -z --cached --others --exclude-standard 2>/dev/null || find . -path ./build\* -prune -o -type f -print0) |
  (cd "$source" && xargs -0 cp --parents -t "$work/src" --)  # a name may start with '-'
(cd "$work/src" && CMAKE_BUILD_PARALLEL_LEVEL=4 luarocks --tree "$work/tree" make >"$work/make.log" 2>&1) ||
  fail "luarocks make failed: $(tail -20 "$work/make.log")"
modules=$(cd "$work/tree" && find . -name '*.so' | LC_ALL=C sort)
[ "$modules" = "./lib/lua/5.1/toxps.so
./lib/lua/5.1/toxps/bitmap.so" ] || fail "the tree holds: $modules"
eval "$(luarocks --tree "$work/tree" path)"
said=$(cd "$work" && lua5.1 -e '
  local toxps = require "toxps"
  assert(toxps.write("rock.xps", {"'"$samples"'/landscape-colour-72dpi.jpg"}, {pagesize = "A5"}))
  assert(require "toxps.bitmap" == toxps.bitmap)
  print(toxps.version)' 2>&1) || fail "lua5.1 with the rock: $said"
unzip -Z1 "$work/rock.xps" | grep -qx 'Documents/1/Pages/1.fpage' || fail "rock.xps holds no page"
echo "luarocks: ok ($said)"
