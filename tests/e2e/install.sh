#!/bin/sh
# Installs the build into a fresh prefix and uses it as a person would, from a
# clean environment that has only PATH: the exact set of installed files,
# both programs, the manual pages, the plug-in and bitmap module from the
# stock interpreter, and each binding for programs: require "toxps" under
# lua5.1 and luajit, a C99 program built with pkg-config, import toxps.
#   tests/e2e/install.sh BUILD_DIR SAMPLES_DIR [PYTHON_DIR PYTHON]
# PYTHON_DIR is where the Python module goes under the prefix, PYTHON the
# interpreter (none when the build has no Python module). A sanitizer build
# names its runtime in TOXPS_TEST_PRELOAD, preloaded for the C program and
# python3, which are not instrumented.
set -eu
build=$(cd "$1" && pwd)
samples=$(cd "$2" && pwd)
pythondir=${3:-}
python=${4:-}
preload=${TOXPS_TEST_PRELOAD:-}
work=$(mktemp -d /tmp/toxps-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"

pythonfile=""
[ -z "$pythondir" ] ||
  pythonfile="$pythondir/toxps$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"
expected=$(printf '%s\n' bin/toxps bin/xpshost include/toxps.h lib/libtoxps.so lib/libtoxps.so.0 \
  lib/libtoxps.so.0.1.0 lib/lua/5.1/toxps.so lib/lua/5.1/toxps/bitmap.so lib/pkgconfig/toxps.pc \
  lib/toxps/toxps.so share/man/man1/toxps.1 share/man/man1/xpshost.1 share/man/man3/toxps.3 \
  $pythonfile | LC_ALL=C sort)
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files:
$actual"

# Away from the build tree: a copy of the samples in a folder of its own.
mkdir "$work/run"
cp "$samples"/*.jpg "$work/run/"
clean() { (cd "$work/run" && env -i PATH="$prefix/bin:$PATH" HOME="$work" sh -c "$1"); }

version=$(clean 'toxps --version') || fail "toxps --version failed"
case $version in "toxps "[0-9]*) ;; *) fail "toxps --version said '$version'" ;; esac

for page in man1/toxps.1 man1/xpshost.1 man3/toxps.3; do
  name=$(basename "$page" | sed 's/\.[0-9]$//')
  text=$(clean "man --warnings -l '$prefix/share/man/$page' 2>'$work/man.err'") ||
    fail "man -l $page failed"
  [ ! -s "$work/man.err" ] || fail "man $page warns: $(cat "$work/man.err")"
  echo "$text" | grep -q '^NAME' || fail "man $page shows no NAME section"
  echo "$text" | grep -q "^ *$name - " || fail "man $page names no $name"
done

# The installed host finds the installed plug-in; its document is the
# command's with its JPEGs as they are (the ZIP times aside, which tick every
# two seconds: compared entry by entry with unzip).
clean 'xpshost convert host.xps *.jpg >host.out 2>&1' || fail "xpshost convert: $(cat "$work/run/host.out")"
grep -q 'ToXPS:OK' "$work/run/host.out" || fail "xpshost convert said: $(cat "$work/run/host.out")"
clean 'toxps --jfif=false -o cli.xps *.jpg' || fail "toxps failed"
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
assert(package.loadlib("$prefix/lib/toxps/toxps.so", "register_in_engine"))()
assert(ToXPS("stock.xps", {"portrait-gray-72dpi.jpg"}))
print(table.concat(calls, " "))
EOF
said=$(clean 'lua5.1 stock.lua') || fail "lua5.1 with the installed modules failed: $said"
case $said in *"ToXPS:OK") ;; *) fail "lua5.1 said: $said" ;; esac
unzip -Z1 "$work/run/stock.xps" | grep -qx 'Documents/1/Pages/1.fpage' || fail "stock.xps holds no page"

# The bindings write the command's document for the same options, byte for
# byte: one time for every entry.
clean "SOURCE_DATE_EPOCH=1700000000 toxps --pagesize A5 --margin 1cm --title Bound -o reference.xps *.jpg" ||
  fail "toxps for the bindings failed"
same() {
  cmp -s "$work/run/reference.xps" "$work/run/$1" || fail "$1 is not the command's document"
  rm -f "$work/run/$1"
}

cat >"$work/run/module.lua" <<EOF
package.cpath = "$lib/?.so"
local toxps = require "toxps"
local pictures = {}
for name in io.popen("ls *.jpg"):lines() do pictures[#pictures + 1] = name end
assert(toxps.write(arg[1], pictures, {pagesize = "A5", margin = "1cm", title = "Bound"}))
assert(require "toxps.bitmap" == toxps.bitmap and toxps.bitmap.LoadBitmap)
local ok, why = toxps.write(arg[1] .. ".not", {"missing.jpg"})
assert(ok == nil and why:find("No such file or directory"), why)
EOF
for interpreter in lua5.1 luajit; do
  said=$(clean "SOURCE_DATE_EPOCH=1700000000 $interpreter module.lua $interpreter.xps 2>&1") ||
    fail "require \"toxps\" under $interpreter failed: $said"
  same "$interpreter.xps"
done

# The C interface as its manual shows it, found by pkg-config alone.
cat >"$work/run/program.c" <<'EOF'
#include <stdio.h>
#include <toxps.h>

int main(int argc, char **argv) {
  toxps_options *options = toxps_options_new();
  toxps_error *error = NULL;
  int failed = !options || toxps_options_set(options, "pagesize", "A5", &error) != 0 ||
               toxps_options_set(options, "margin", "1cm", &error) != 0 ||
               toxps_options_set(options, "title", "Bound", &error) != 0 ||
               toxps_write(argv[1], (const char *const *)argv + 2, (size_t)(argc - 2), options,
                           NULL, &error) != 0;
  if (failed) fprintf(stderr, "%s\n", error ? toxps_error_text(error) : "out of memory");
  toxps_error_free(error);
  toxps_options_free(options);
  return failed;
}
EOF
flags="PKG_CONFIG_PATH='$prefix/lib/pkgconfig' pkg-config --cflags --libs toxps"
said=$(clean "cc -std=c99 -Wall -Werror -o program program.c \$($flags) 2>&1") ||
  fail "the C program does not build: $said"
# No LD_LIBRARY_PATH: the library is found where pkg-config's flags recorded it.
said=$(clean "LD_PRELOAD='$preload' SOURCE_DATE_EPOCH=1700000000 ./program c.xps *.jpg 2>&1") ||
  fail "the C program failed: $said"
same c.xps
exports=$(nm -D --defined-only "$prefix/lib/libtoxps.so" | awk '{print $NF}' | grep -v '^toxps_' || true)
[ -z "$exports" ] || fail "libtoxps.so exports more than its interface: $exports"

if [ -n "$pythondir" ]; then
  cat >"$work/run/program.py" <<'EOF'
import glob
import toxps
toxps.convert(sorted(glob.glob("*.jpg")), "python.xps", pagesize="A5", margin="1cm", title="Bound")
try:
    toxps.convert(["missing.jpg"], "python.xps.not")
    raise SystemExit("a missing picture was written")
except toxps.Error as e:
    assert "No such file or directory" in str(e), e
EOF
  asan=""
  [ -z "$preload" ] || asan="LD_PRELOAD='$preload' ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0"
  said=$(clean "$asan PYTHONPATH='$prefix/$pythondir' SOURCE_DATE_EPOCH=1700000000 '$python' program.py 2>&1") ||
    fail "import toxps failed: $said"
  same python.xps
fi
echo "install: ok"
