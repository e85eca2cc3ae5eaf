#!/bin/sh
# The benchmark in one command: installs what is missing, makes a release
# build, makes its own inputs (kept in a cache folder) and prints the tables,
# which also go to bench-results.md in the build folder.
#   bench/run.sh [--rounds N] [--check] full run; --check: exit 1 on a missed target
#   bench/run.sh --smoke [--build DIR]   a few files, one round, no targets
#   bench/run.sh --sets H,P ...          only these sets (default: all), their targets alone
# --build DIR uses that existing build (xpshost and bench/ tools) and neither
# installs nor builds; --cache DIR puts the inputs elsewhere (a smoke run's
# results go there).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
smoke=0 check="" build="" cache="" rounds=7 sets=""
while [ $# -gt 0 ]; do
  case $1 in
    --smoke) smoke=1 ;;
    --check) check=--check ;;
    --build) build=$2; shift ;;
    --cache) cache=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --sets) sets=$2; shift ;;
    *) echo "usage: bench/run.sh [--smoke | --check] [--build DIR] [--cache DIR] [--rounds N] [--sets A,B,...]" >&2; exit 2 ;;
  esac
  shift
done
[ $smoke = 1 ] && [ -n "$check" ] && { echo "bench: a smoke run checks no targets" >&2; exit 2; }

# Runs a command silently unless it fails.
quiet() {
  log=$("$@" 2>&1) || { printf '%s\n' "$log" >&2; exit 1; }
}

if [ -z "$build" ]; then
  "$root/tools/setup.sh" img2pdf eatmydata
  build=$root/build-bench
  quiet cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOXPS_TESTS=OFF
  quiet ninja -C "$build"
fi
build=$(cd "$build" && pwd)
tools=$build/bench
for tool in cjpeg python3 convert cwebp tiffcp heif-enc; do
  command -v $tool >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

if [ $smoke = 1 ]; then
  cache=${cache:-$build/bench-smoke}
  sizes_a=2 sizes_b=3 sizes_c=20 sizes_d=3 sizes_p=12 sizes_h=2 photo_h=640x480 probe="64x64 640x480 3000x2000"
  set -- --smoke --rounds 1 --warmup 0 --scaling 0,5,10,20,50 --probe-calls 20 --start-runs 3 \
    --results "$cache/bench-results.md"
else
  cache=${cache:-$build/bench-cache}
  sizes_a=50 sizes_b=1000 sizes_c=10000 sizes_d=500 sizes_p=300 sizes_h=30 photo_h=4000x3000 probe="64x64 640x480 1500x1000 3000x2000 6000x4000 9000x6000"
  set -- --rounds "$rounds" $check --results "$build/bench-results.md"
fi
[ -n "$sets" ] && set -- "$@" --sets "$sets"
mkdir -p "$cache"

# make_set NAME COUNT WIDTHxHEIGHT: files NAME/NAME00001.jpg..., one noise seed
# each, made in parallel; skipped when the set's stamp says it is complete.
make_set() {
  dir=$cache/$1 stamp="$2 $3 $(cksum <"$here/make_image.cpp")"
  [ -f "$dir/.stamp" ] && [ "$(cat "$dir/.stamp")" = "$stamp" ] && return 0
  echo "bench: making set $1: $2 JPEGs of $3" >&2
  rm -rf "$dir" && mkdir -p "$dir"
  seq 1 "$2" | xargs -P "$(nproc)" -n 50 sh -c '
    set -e; tools=$1 dir=$2 name=$3 w=$4 h=$5; shift 5
    for seed; do
      "$tools/bench_make_image" "$w" "$h" "$seed" |
        cjpeg -quality 93 -outfile "$dir/$(printf "%s%05d.jpg" "$name" "$seed")"
    done' sh "$tools" "$dir" "$1" "${3%x*}" "${3#*x}"
  echo "$stamp" >"$dir/.stamp"
}

# make_scans COUNT: set D, COUNT single-page G4 scans of A4 at 300 dpi, and
# set Dm, one file of the same COUNT pages.
make_scans() {
  stamp="$1 $(cksum <"$here/make_scan.cpp")"
  [ -f "$cache/Dm/.stamp" ] && [ "$(cat "$cache/Dm/.stamp")" = "$stamp" ] && return 0
  echo "bench: making sets D and Dm: $1 G4 scans, one a file and all in one" >&2
  rm -rf "$cache/D" "$cache/Dm" && mkdir -p "$cache/D" "$cache/Dm"
  seq 1 "$1" | xargs -P "$(nproc)" -n 25 sh -c '
    set -e; tools=$1 dir=$2; shift 2
    for seed; do "$tools/bench_make_scan" "$dir/$(printf "D%05d.tif" "$seed")" "$seed"; done
  ' sh "$tools" "$cache/D"
  "$tools/bench_make_scan" "$cache/Dm/scans.tif" $(seq 1 "$1")
  echo "$1" >"$cache/Dm/.pages"
  echo "$stamp" >"$cache/D/.stamp"
  echo "$stamp" >"$cache/Dm/.stamp"
}

# make_decoded COUNT PHOTOxSIZE: set P, pictures XPS cannot hold as they are,
# which the document stores as PNG: by turns a GIF, a BMP, a lossy and a
# lossless WebP and a tiled Deflate TIFF of a photo (bench_make_image), and a
# scan (bench_make_scan) as a tiled Deflate TIFF (img2pdf refuses tiled G4);
# made in parallel.
make_decoded() {
  dir=$cache/P stamp="$1 $2 tiled-deflate-scans $(cksum <"$here/make_image.cpp") $(cksum <"$here/make_scan.cpp")"
  [ -f "$dir/.stamp" ] && [ "$(cat "$dir/.stamp")" = "$stamp" ] && return 0
  echo "bench: making set P: $1 GIF, BMP, WebP and tiled TIFF photos and scans" >&2
  rm -rf "$dir" && mkdir -p "$dir"
  seq 1 "$1" | xargs -P "$(nproc)" -n 10 sh -c '
    set -e; tools=$1 dir=$2 w=$3 h=$4; shift 4
    for seed; do
      name=$(printf "P%05d" "$seed") tmp=$dir/.$name
      case $((seed % 6)) in
        5) "$tools/bench_make_scan" "$tmp.tif" "$seed"
           tiffcp -t -w 512 -l 512 -c zip "$tmp.tif" "$dir/$name.tif"; rm -f "$tmp.tif"; continue ;;
      esac
      "$tools/bench_make_image" "$w" "$h" "$seed" >"$tmp.ppm"
      case $((seed % 6)) in
        0) convert "$tmp.ppm" -colors 256 "$dir/$name.gif" ;;
        1) convert "$tmp.ppm" BMP3:"$dir/$name.bmp" ;;
        2) cwebp -quiet -q 85 "$tmp.ppm" -o "$dir/$name.webp" ;;
        3) cwebp -quiet -lossless -z 3 "$tmp.ppm" -o "$dir/$name.webp" ;;
        4) convert "$tmp.ppm" -compress none "$tmp.tif"
           tiffcp -t -w 256 -l 256 -c zip:2 "$tmp.tif" "$dir/$name.tif"; rm -f "$tmp.tif" ;;
      esac
      rm -f "$tmp.ppm"
    done' sh "$tools" "$dir" "${2%x*}" "${2#*x}"
  echo "$stamp" >"$dir/.stamp"
}

# make_heic COUNT WIDTHxHEIGHT: set H, phone photos as HEIC: each a photo
# (bench_make_image) encoded by heif-enc with x265's fastest preset at
# quality 60, about 3.7 MB for 12 megapixels; made in parallel, each encoder
# on a few threads of its own.
make_heic() {
  dir=$cache/H stamp="$1 $2 q60-ultrafast $(cksum <"$here/make_image.cpp")"
  [ -f "$dir/.stamp" ] && [ "$(cat "$dir/.stamp")" = "$stamp" ] && return 0
  echo "bench: making set H: $1 HEIC photos of $2" >&2
  rm -rf "$dir" && mkdir -p "$dir"
  seq 1 "$1" | xargs -P "$(( ($(nproc) + 3) / 4 ))" -n 1 sh -c '
    set -e; tools=$1 dir=$2 w=$3 h=$4 seed=$5
    name=$(printf "H%05d" "$seed") tmp=$dir/.H$seed
    "$tools/bench_make_image" "$w" "$h" "$seed" | cjpeg -quality 95 -outfile "$tmp.jpg"
    heif-enc -q 60 -p preset=ultrafast -o "$dir/$name.heic" "$tmp.jpg" >/dev/null
    rm -f "$tmp.jpg"' sh "$tools" "$dir" "${2%x*}" "${2#*x}"
  echo "$stamp" >"$dir/.stamp"
}

make_probe_files() {
  dir=$cache/probe stamp="$probe $(cksum <"$here/make_image.cpp")"
  [ -f "$dir/.stamp" ] && [ "$(cat "$dir/.stamp")" = "$stamp" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir"
  for size in $probe; do
    "$tools/bench_make_image" "${size%x*}" "${size#*x}" 7 | cjpeg -quality 93 -outfile "$dir/$size.jpg"
  done
  echo "$stamp" >"$dir/.stamp"
}

# wants SET: whether the run takes that set (all of them without --sets).
wants() {
  case ",${sets:-$1}," in *",$1,"*) return 0 ;; esac
  return 1
}
wants A && make_set A "$sizes_a" 3000x2000
wants B && make_set B "$sizes_b" 640x480
wants C && make_set C "$sizes_c" 64x64
{ wants D || wants Dm; } && make_scans "$sizes_d"
wants P && make_decoded "$sizes_p" 1600x1200
wants H && make_heic "$sizes_h" "$photo_h"
[ -z "$sets" ] && make_probe_files

# The package is built beside the outputs, so that moving it is a rename.
mkdir -p "$cache/tmp"
TMPDIR=$cache/tmp exec python3 "$here/bench.py" --xpshost "$build/xpshost" --cli "$build/toxps" --tools "$tools" \
  --cache "$cache" "$@"
