#!/bin/bash
# Runs a Windows console program under a 32-bit wine, headless, with a prefix
# of its own inside the Windows build folder:  wine-run.sh prog.exe args...
# TOXPS_WIN_BUILD overrides that folder (default: <repo>/build-win).
# TOXPS_WINE_TEMP=C:\Some\Folder gives the program that folder as TMP and TEMP
# (it must exist; no blanks in it, and then no & | < > ^ % in the arguments:
# they pass through cmd). Wine takes TMP and TEMP from its registry, never
# from the Unix environment.
set -eu
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${TOXPS_WIN_BUILD:-$(cd "$here/../.." && pwd)/build-win}
mkdir -p "$build"

export WINEARCH=win32
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No .NET or HTML engine installers: the first start would stop to ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Without a UTF-8 locale wine cannot move a file to a non-ASCII name.
export LANG=C.UTF-8
unset DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver --wait || true
fi
if [ -n "${TOXPS_WINE_TEMP:-}" ]; then
  exec wine cmd /c set "TMP=$TOXPS_WINE_TEMP&&" set "TEMP=$TOXPS_WINE_TEMP&&" "$@"
fi
exec wine "$@"
