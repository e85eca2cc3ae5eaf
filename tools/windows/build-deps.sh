#!/bin/bash
# Prepares the 32-bit Windows build on a Debian 12 machine: installs the cross
# compilers and wine, fetches the Debian sources of Lua 5.1, libjpeg-turbo,
# libpng and the picture decoders' giflib, libwebp, OpenJPEG and libtiff at the
# versions the Linux build uses, and cross-builds them into <build>/deps
# (lua51.dll + import library + lua.exe; the others static). Each step is
# skipped when its result is already there.
#   tools/windows/build-deps.sh            (build folder: <repo>/build-win)
#   TOXPS_WIN_BUILD=/elsewhere tools/windows/build-deps.sh
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TOXPS_WIN_BUILD:-$root/build-win}
prefix=$build/deps
sources=$build/deps-src
work=$build/deps-build
toolchain=$root/cmake/mingw-i686.cmake
mingw_triple=i686-w64-mingw32
mingw_sysroot=/usr/$mingw_triple
jobs=$(nproc)

packages=(gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  wine wine32:i386 nasm cmake ninja-build pkg-config dpkg-dev patch googletest)
deb_src_file=/etc/apt/sources.list.d/toxps-deb-src.sources

say() { printf '== %s\n' "$*"; }
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

# --- Debian packages and the deb-src entry -----------------------------------

have_deb_src() {
  grep -Eqs '^[[:space:]]*Types:.*deb-src' /etc/apt/sources.list.d/*.sources ||
    grep -Eqs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}

# The machine's own mirrors and suites, as source entries.
add_deb_src() {
  local deb822=(/etc/apt/sources.list.d/*.sources)
  if [ -e "${deb822[0]}" ]; then
    sed -E 's/^([[:space:]]*Types:).*/\1 deb-src/' "${deb822[@]}" | as_root tee "$deb_src_file" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list |
      as_root tee "${deb_src_file%.sources}.list" >/dev/null
  else
    echo "no apt sources file to derive a deb-src entry from" >&2
    exit 1
  fi
}

install_packages() {
  local update=0 missing=()
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
    update=1
  fi
  if ! have_deb_src; then
    add_deb_src
    update=1
  fi
  for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -gt 0 ] && update=1
  [ $update = 1 ] || { say "packages: present"; return; }
  say "packages: installing ${missing[*]:-(none, sources only)}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  [ ${#missing[@]} -eq 0 ] || as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# --- Sources ------------------------------------------------------------------

# "<source package> <version>" of the package the Linux build compiles against.
source_of() {
  local binary=$1 fallback=$2
  if installed "$binary"; then
    dpkg-query -W -f='${source:Package} ${source:Version}\n' "$binary"
  else
    echo "warning: $binary is not installed; taking the newest $fallback source" >&2
    echo "$fallback"
  fi
}

upstream_version() { local v=${1#*:}; echo "${v%-*}"; }

# Fetches `name` at `version`, or else at another Debian revision of the same
# upstream version (a mirror may lack a security update's source); prints the
# version fetched.
fetch_version() {
  local name=$1 version=$2 v tried=" "
  for v in "$version" $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -rV); do
    [ "$(upstream_version "$v")" = "$(upstream_version "$version")" ] || continue
    case $tried in *" $v "*) continue ;; esac
    tried+="$v "
    say "source: $name $v" >&2
    if (cd "$sources" && apt-get source -q "$name=$v" >&2); then
      [ "$v" = "$version" ] || echo "warning: $name $version has no source here; took $v" >&2
      echo "$v"
      return
    fi
  done
  echo "no source of $name $(upstream_version "$version") could be fetched" >&2
  return 1
}

# Unpacks a source package into $sources; prints its folder.
fetch_source() {
  local name version dir
  read -r name version < <(source_of "$1" "$2")
  mkdir -p "$sources"
  if [ -n "${version:-}" ]; then
    dir=$sources/$name-$(upstream_version "$version")
    if ! ls "$dir"/.toxps-fetched-* >/dev/null 2>&1; then
      version=$(fetch_version "$name" "$version")
      touch "$dir/.toxps-fetched-$version"
    fi
  else
    (cd "$sources" && apt-get source -q "$name" >&2)
    dir=$(ls -d "$sources/$name"-*/ | head -n1)
  fi
  echo "${dir%/}"
}

# --- Cross builds -------------------------------------------------------------

cross_cmake() {
  local src=$1 bin=$2; shift 2
  cmake -S "$src" -B "$bin" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTOXPS_WIN_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$bin.log" ||
    { cat "$bin.log" >&2; exit 1; }
  ninja -C "$bin" -j "$jobs" install >>"$bin.log" || { tail -n 40 "$bin.log" >&2; exit 1; }
}

# Builds once per source version; the stamp lives in the prefix it fills.
build_once() {
  local what=$1 src=$2 id=${3:-$(basename "$2")} started=$SECONDS
  local stamp=$prefix/.toxps-$what-$id
  if [ -f "$stamp" ]; then say "$what: built"; return; fi
  say "$what: building from $id"
  mkdir -p "$work" "$prefix"
  rm -rf "${work:?}/$what"
  "build_$what" "$src"
  touch "$stamp"
  say "$what: built in $((SECONDS - started)) s"
}

build_lua() {
  cross_cmake "$here/lua51" "$work/lua" -DLUA_SOURCE_DIR="$1"
}

build_jpeg() {
  cross_cmake "$1" "$work/jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON -DCMAKE_INSTALL_DOCDIR="$prefix/share/doc/libjpeg-turbo" \
    -DCMAKE_INSTALL_MANDIR="$prefix/share/man"
}

# For xpshost's LoadBitmap.
build_png() {
  cross_cmake "$1" "$work/png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
    -DZLIB_INCLUDE_DIR="$mingw_sysroot/include" -DZLIB_LIBRARY="$mingw_sysroot/lib/libz.a"
}

# The picture decoders' libraries (src/pictures/decode_*.cpp), static, the
# library alone: no tools, no shared library, no DLL beside the binaries.
# giflib has only a Makefile for Unix: its library's sources (the Makefile's
# own list) are compiled here, and CMake's FindGIF finds the header and the
# archive in the prefix.
build_gif() {
  local src=$1 out=$work/gif f objects=()
  mkdir -p "$out" "$prefix/lib" "$prefix/include"
  for f in $(printf 'include Makefile\ntoxps-sources:\n\t@echo $(SOURCES)\n' | make -s -C "$src" -f - toxps-sources); do
    "$mingw_triple-gcc-posix" -std=gnu99 -O2 -Wall -c "$src/$f" -o "$out/${f%.c}.o"
    objects+=("$out/${f%.c}.o")
  done
  [ ${#objects[@]} -gt 0 ] || { echo "giflib's Makefile lists no sources" >&2; exit 1; }
  rm -f "$prefix/lib/libgif.a"
  "$mingw_triple-ar" rcs "$prefix/lib/libgif.a" "${objects[@]}"
  cp "$src/gif_lib.h" "$prefix/include/"
}

# libwebp and libwebpdemux, with their pkg-config files.
build_webp() {
  cross_cmake "$1" "$work/webp" -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF \
    -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
    -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF \
    -DWEBP_BUILD_EXTRAS=OFF
}

# A static OpenJPEG on Windows declares its functions dllimport unless its
# user defines OPJ_STATIC, which its pkg-config file leaves out: added there.
build_openjp2() {
  cross_cmake "$1" "$work/openjp2" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF \
    -DBUILD_PKGCONFIG_FILES=ON -DBUILD_TESTING=OFF -DBUILD_DOC=OFF
  sed -i -E 's/^(Cflags:.*)$/\1 -DOPJ_STATIC/' "$prefix/lib/pkgconfig/libopenjp2.pc"
}

# libtiff for the TIFF pages the writer decodes (src/pictures/tiff_decode.cpp)
# and the host's LoadBitmap: the library alone, static, with the prefix's
# libjpeg and the cross zlib; the codecs whose libraries the prefix lacks
# (LZMA, ZSTD, JBIG, LERC, libdeflate) and WebP-in-TIFF are left out. Its
# pkg-config file lists libjpeg and zlib under Libs.private, so a static link
# (pkg-config --static) finds what libtiff.a needs.
build_tiff() {
  cross_cmake "$1" "$work/tiff" -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF \
    -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF \
    -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON
}

# The unit tests of the cross build run under wine; the Linux build's
# googletest source package is the one compiled.
build_gtest() {
  cross_cmake "$1" "$work/gtest" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON
}

# --- Smoke check --------------------------------------------------------------

check_lua() {
  local out
  out=$("$here/wine-run.sh" "$prefix/bin/lua.exe" -e 'io.write(_VERSION, " ", 6 * 7)' | tr -d '\r')
  [ "$out" = "Lua 5.1 42" ] || { echo "lua.exe under wine said: '$out'" >&2; exit 1; }
  say "wine: lua.exe runs ($out)"
}

main() {
  local start=$SECONDS
  install_packages
  local lua jpeg png gif webp openjp2 tiff
  lua=$(fetch_source liblua5.1-0-dev lua5.1)
  jpeg=$(fetch_source libjpeg62-turbo-dev libjpeg-turbo)
  png=$(fetch_source libpng-dev libpng1.6)
  gif=$(fetch_source libgif-dev giflib)
  webp=$(fetch_source libwebp-dev libwebp)
  openjp2=$(fetch_source libopenjp2-7-dev openjpeg2)
  tiff=$(fetch_source libtiff-dev tiff)
  build_once lua "$lua"
  build_once jpeg "$jpeg"
  build_once png "$png"
  build_once gif "$gif"
  build_once webp "$webp"
  build_once openjp2 "$openjp2"
  build_once tiff "$tiff"
  build_once gtest /usr/src/googletest "googletest-$(dpkg-query -W -f='${Version}' googletest)"
  check_lua
  say "done in $((SECONDS - start)) s: $prefix"
}

main "$@"
