#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# apt's own output goes to build/setup.log, and is shown only if it fails.
set -eu
cd "$(dirname "$0")/.."
packages="build-essential cmake ninja-build pkg-config liblua5.1-0-dev libisal-dev libarchive-dev
  libjpeg62-turbo-dev zlib1g-dev libpng-dev libtiff-dev libtiff-tools libgtest-dev lua5.1 luajit mupdf-tools
  libgxps-utils gir1.2-gxps-0.1 python3-gi libjpeg-turbo-progs binutils python3 valgrind strace eatmydata man-db unzip
  luarocks python3-dev pybind11-dev python3-pytest libgif-dev libwebp-dev webp imagemagick python3-pil
  libheif-dev libheif-examples libopenjp2-7-dev libopenjp2-tools libjxl-dev libjxl-tools
  $*"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
mkdir -p build
log=build/setup.log
echo "installing:$missing (apt's output in $log)"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends $missing; } \
  >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup: installing$missing failed (apt's output above, also in $log)" >&2
  exit 1
fi
