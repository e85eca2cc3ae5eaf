#!/bin/sh
# What the bindings export: libtoxps exactly the functions its header
# declares, the Lua module luaopen_toxps alone (its Lua from the
# interpreter), the Python module PyInit_toxps alone.
#   binding_exports.sh TOXPS_H LIBTOXPS LUA_MODULE [PYTHON_MODULE]
set -eu
header=$1 library=$2 module=$3 python=${4:-}
exports() { nm -D --defined-only "$1" | awk '{print $NF}' | LC_ALL=C sort; }
declared=$(sed -n 's/^TOXPS_API .*[ *]\(toxps_[a-z_]*\)(.*/\1/p' "$header" | LC_ALL=C sort)
[ "$(echo "$declared" | wc -l)" -ge 10 ] || { echo "too few functions found in $header"; exit 1; }
[ "$(exports "$library")" = "$declared" ] || {
  echo "$library exports other than its header's functions:"; exports "$library"; exit 1; }
readelf -d "$library" | grep -q 'SONAME.*libtoxps\.so\.[0-9]' || { echo "$library has no SONAME"; exit 1; }
[ "$(exports "$module")" = luaopen_toxps ] || { echo "$module exports:"; exports "$module"; exit 1; }
if readelf -d "$module" | grep -q 'NEEDED.*lua'; then
  echo "$module links a Lua library; Lua must come from the interpreter"; exit 1
fi
if [ -n "$python" ]; then
  [ "$(exports "$python")" = PyInit_toxps ] || { echo "$python exports:"; exports "$python"; exit 1; }
fi
echo "binding exports: ok"
