#!/bin/sh
# The newcomer's steps inside the bare system tools/newcomer-check.sh makes
# (as root there: `sudo` is left out, as a root user leaves it out): git, the
# clone, README.md's install block, its test block, then each of its other
# examples in order, in the clone. A step's output goes to /root/logs/;
# each step says its time and the load. Exits 1 when a step failed.
set -u
mkdir -p /root/logs
failed=0
step() {  # NAME COMMAND...
  name=$1 start=$(date +%s)
  shift
  if "$@" >"/root/logs/$name.log" 2>&1; then result=ok; else result=FAILED failed=$((failed + 1)); fi
  echo "$name: $(($(date +%s) - start)) s, $result (load $(cut -d' ' -f1-3 /proc/loadavg))"
  [ "$result" = ok ] || tail -n 15 "/root/logs/$name.log" | sed 's/^/    /'
}
step git sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq git'
step clone git clone -q /tmp/toxps.bundle /root/toxps
cd /root/toxps || exit 1

# README.md's fenced blocks, one file each, named by the line they start on
# and their language; lines naming placeholders ([ARGS...], path/to) and the
# desktop viewer are left out, a lone "..." dropped.
mkdir -p /tmp/blocks
awk '/^```[a-z]+$/ { lang = substr($0, 4); file = sprintf("/tmp/blocks/%03d.%s", NR, lang); next }
     /^```/ { file = ""; next }
     file != "" && !/\[[A-Z]+\.\.\.\]|path\/to|^evince / { sub(/ \.\.\. /, " "); sub(/^sudo /, ""); print > file }' README.md
block() { grep -l -e "$1" /tmp/blocks/*.sh | head -n 1; }
install=$(block '^\./demo\.sh') tests=$(block '^\./test\.sh')
step install sh -e "$install"
[ -n "${QUICK:-}" ] || step tests sh -e "$tests"

# What the examples name: photos, a multi-page scan, folders of a trip.
pictures() {
  s=samples
  mkdir -p "$HOME/Pictures/holiday" photos scans/sub receipts camera day1 day2
  cp $s/*.jpg "$HOME/Pictures/holiday/" && cp $s/*.jpg photos/ && cp $s/*.jpg receipts/ && cp $s/*.jpg camera/
  cp $s/landscape*.jpg scans/ && cp $s/portrait*.jpg scans/sub/
  cp $s/landscape-colour-72dpi.jpg $s/portrait-colour-300dpi.jpg day1/
  cp $s/landscape-gray-96dpi.jpg $s/portrait-gray-72dpi.jpg $s/square-colour-96dpi-dpcm.jpg day2/
  cp $s/landscape-colour-72dpi.jpg a.jpg && cp $s/portrait-gray-72dpi.jpg b.jpg
  cp $s/square-colour-96dpi-dpcm.jpg scan.jpg && convert $s/portrait-colour-300dpi.jpg b.png
  convert $s/landscape-colour-72dpi.jpg scan.png
  convert $s/landscape-gray-96dpi.jpg -compress lzw 1.tif
  convert $s/portrait-gray-72dpi.jpg -monochrome -compress group4 2.tif
  tiffcp 1.tif 2.tif scan.tif && rm 1.tif 2.tif
}
step pictures pictures
# The bindings' examples print a failure and end well: what they write tells.
wrote() {  # FILE COMMAND...
  file=$1
  shift
  rm -f "$file" && "$@" && unzip -tq "$file"
}
for b in /tmp/blocks/*; do
  if [ "$b" = "$install" ] || [ "$b" = "$tests" ]; then continue; fi
  case $b in
    *.sh) if grep -q -e ' -a\.jpg' "$b"; then cp a.jpg ./-a.jpg; fi  # not before: '*.jpg' would take it
          step "$(basename "$b")" sh -e "$b" ;;
    *.lua) if grep -q require "$b"; then step "$(basename "$b")-lua5.1" wrote album.xps lua5.1 "$b"
             step "$(basename "$b")-luajit" wrote album.xps luajit "$b"
           elif grep -q ToXPS "$b"; then step "$(basename "$b")" wrote out.xps build/xpshost "$b"
           else step "$(basename "$b")" build/xpshost "$b"; fi ;;
    *.c) cp "$b" prog.c && step "$(basename "$b")" wrote album.xps \
           sh -c "cc -std=c99 prog.c \$(pkg-config --cflags --libs toxps) && ./a.out" ;;
    *.python) step "$(basename "$b")" wrote album.xps env PYTHONPATH=build/python python3 "$b" ;;
  esac
done
echo "$failed failed"
[ "$failed" -eq 0 ]
