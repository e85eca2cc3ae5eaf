#!/bin/bash
# End-to-end tests of the 32-bit Windows build under wine, each held against
# the Linux build:  e2e-under-wine.sh CASE WIN_BUILD_DIR LINUX_BUILD_DIR
#   unit     the Windows unit tests, with a non-ASCII temporary folder, and
#            toxps.exe and xpshost.exe started by them with a wide command line
#   imports  toxps.dll imports from lua51.dll, KERNEL32 and the C runtime only,
#            exports register_in_engine alone and installs no console handler;
#            xpshost.exe adds SHELL32 and its console handler; toxps.exe takes
#            KERNEL32, SHELL32 and the C runtime, no Lua
#   script   Lua's own lua.exe loads toxps.dll and runs script-cases.lua: the
#            same results, CallBack texts and files as lua5.1 with toxps.so
#   samples  samples/*.jpg, a non-ASCII-named copy, a JPEG stored turned (Exif
#            orientation 6) and a PNG into a non-ASCII folder, with a non-ASCII
#            temporary folder; the Linux build's package and reader tests then
#            check the document
#   failure  failed calls leave the destination byte for byte as it was and
#            nothing behind in the temporary folder
#   bitmap   every LBitmapData method through xpshost.exe, as through the
#            Linux xpshost, on PNG, JPEG, GIF, WebP, JPEG 2000 and TIFF
#            (stripped, and tiled in separate planes) pictures;
#            HEIC, AVIF and JPEG XL, whose libraries the prefix lacks, refused
#            by name; toxps.exe's document of the decoded pictures the Linux
#            toxps's bytes
#   cli      toxps.exe with a non-ASCII picture, destination, list and
#            temporary folder, --pagesize Letter, -o - into a file: the very
#            bytes of the Linux toxps; the same file by another name refused;
#            SOURCE_DATE_EPOCH past 2^31 dates every entry as on Linux
#   temp     a temporary folder of every length from 230 to 270 characters:
#            each program writes the document and leaves nothing there
#   names    device names, folders and a read-only destination through
#            toxps.exe: refused at once with the kind, or replaced keeping
#            the attribute
#   tiff     toxps.exe on a JPEG and a two-page TIFF (G4, then RGB LZW stored
#            turned): three pages, the very bytes of the Linux toxps; a tiled
#            TIFF and one in separate planes, which libtiff in the prefix
#            decodes, the Linux toxps's bytes too
#   host     xpshost.exe in a folder named 東京 takes its plug-in and scripts
#            by UTF-8 names (--plugin Jürgen/toxps.dll, Jürgen.lua) and names
#            the file it cannot load, as on Linux; at a path of 261
#            characters, which Lua 5.1 cannot start from, one line and exit 2
#   install  cmake --install into a fresh prefix: the files of its layout;
#            a C program cross-built with pkg-config against it writes the
#            Linux toxps's bytes; the installed xpshost.exe finds its plug-in
#   bindings libtoxps.dll exports its header's functions alone and the Lua
#            module lua/toxps.dll luaopen_toxps alone; Lua's lua.exe with
#            require "toxps" and the C99 check program capi_check.exe write
#            the very bytes of the Linux toxps for the same options
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
usage="usage: e2e-under-wine.sh unit|imports|script|samples|failure|bitmap|cli|temp|names|tiff|host|install|bindings WIN_BUILD LINUX_BUILD"
case=${1:?$usage}
build=$(cd "${2:?$usage}" && pwd)
linux=${3:-}
winbuild=${TOXPS_WIN_BUILD:-$root/build-win}  # as wine-run.sh and build-deps.sh take it
deps=${TOXPS_WIN_DEPS:-$winbuild/deps}
drive_c=$winbuild/wineprefix/drive_c
run=$build/e2e-under-wine/$case
triple=i686-w64-mingw32

fail() { echo "FAIL: $*" >&2; exit 1; }

need_linux() {
  local f
  for f in "$@"; do
    if [ -z "$linux" ] || [ ! -e "$linux/$f" ]; then
      fail "needs $f of a Linux build of this tree (cmake -DTOXPS_LINUX_BUILD=...)"
    fi
  done
}

prepare() {
  rm -rf "$run" && mkdir -p "$run"
  cp "$build/toxps.dll" "$build/xpshost.exe" "$deps/bin/lua.exe" "$deps/bin/lua51.dll" "$run/"
}

# A new, empty folder C:\<name> for TOXPS_WINE_TEMP (see wine-run.sh).
fresh_temp() {
  rm -rf "${drive_c:?}/$1" && mkdir -p "$drive_c/$1"
  printf 'C:\\%s' "$1"
}

expect_empty_temp() {
  local left
  left=$(ls -A "$drive_c/$1")
  [ -z "$left" ] || fail "left in the temporary folder: $left"
  rm -rf "${drive_c:?}/$1"
}

# Runs a Windows program in $run with the temporary folder C:\$1, or wine's
# own for -; stdout without CR, stderr into $run/stderr.txt.
win() {
  local temp=
  [ "$1" = - ] || temp="C:\\$1"
  shift
  (cd "$run" && TOXPS_WINE_TEMP="$temp" "$here/wine-run.sh" "$@" 2>"$run/stderr.txt") | tr -d '\r'
}

# Every file but the inputs; for a package its entry count and, for each
# image part, the input file it holds.
list_outputs() {
  python3 - "$1" <<'PY'
import os, sys, zipfile
folder = sys.argv[1]
inputs = {n: open(os.path.join(folder, n), "rb").read() for n in ("a.jpg", "b.jpg", "12")}
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    if name in inputs or name.endswith((".lua", ".exe", ".dll", ".txt")) or os.path.isdir(path):
        continue
    if not zipfile.is_zipfile(path):
        print(name, "not a package")
        continue
    archive = zipfile.ZipFile(path)
    images = [i for i in archive.namelist() if i.startswith("Documents/1/Resources/Images/")]
    held = [next((n for n, b in inputs.items() if b == archive.read(i)), "?") for i in images]
    print(name, len(archive.namelist()), *held)
PY
}

# The Windows name of a Unix path (wine maps the root to Z:).
winepath_of() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

# --- cases -------------------------------------------------------------------

case_unit() {
  local temp=toxps-unit-Jürgen-東京 out
  fresh_temp "$temp" >/dev/null
  prepare
  cp "$build/toxps.exe" "$run/"  # for the command-line cases, started by the tests
  cp "$root/samples/landscape-colour-72dpi.jpg" "$run/a.jpg"
  out=$(win "$temp" "$build/tools/windows/toxps_windows_tests.exe") ||
    fail "the Windows unit tests failed:"$'\n'"$out"$'\n'"$(cat "$run/stderr.txt")"
  echo "$out" | tail -n 3
  expect_empty_temp "$temp"
}

imports_of() { "$triple-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f | tr '\n' ' '; }

# The same, with the C runtime that mingw links, whichever it is, as one "CRT".
imports_with_crt() {
  "$triple-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' |
    sed -E 's/^(msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$/CRT/' | sort -uf | tr '\n' ' '
}

exports_of() {
  "$triple-objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | tr '\n' ' '
}

case_imports() {
  local dll=$build/toxps.dll exe=$build/xpshost.exe want="CRT KERNEL32.dll lua51.dll "
  echo "toxps.dll imports: $(imports_of "$dll")"
  [ "$(imports_with_crt "$dll")" = "$want" ] || fail "toxps.dll imports $(imports_of "$dll")"
  [ "$(exports_of "$dll")" = "register_in_engine " ] || fail "toxps.dll exports $(exports_of "$dll")"
  # It lives in its host's process: the console control handler is the host's.
  local dll_table exe_table
  dll_table=$("$triple-objdump" -p "$dll") exe_table=$("$triple-objdump" -p "$exe")
  [[ $dll_table != *SetConsoleCtrlHandler* ]] || fail "toxps.dll can install a console handler"
  [[ $exe_table == *SetConsoleCtrlHandler* ]] || fail "xpshost.exe installs no console handler"
  # The host reads its wide command line (CommandLineToArgvW) from SHELL32.
  [ "$(imports_with_crt "$exe")" = "${want}SHELL32.dll " ] || fail "xpshost.exe imports $(imports_of "$exe")"
  # The command-line program links the writer itself: no Lua at all.
  exe=$build/toxps.exe
  [ "$(imports_with_crt "$exe")" = "CRT KERNEL32.dll SHELL32.dll " ] || fail "toxps.exe imports $(imports_of "$exe")"
  echo "ok: toxps.dll exports register_in_engine alone"
}

script_inputs() {
  cp "$root/samples/landscape-colour-72dpi.jpg" "$1/a.jpg"
  cp "$root/samples/portrait-gray-72dpi.jpg" "$1/b.jpg"
  cp "$root/samples/square-colour-96dpi-dpcm.jpg" "$1/12"
  cp "$here/script-cases.lua" "$1/"
}

case_script() {
  need_linux toxps.so
  local temp=toxps-script-Jürgen linux_run windows linux_side
  prepare
  linux_run=$run/linux && mkdir -p "$linux_run"
  script_inputs "$run"
  script_inputs "$linux_run"
  fresh_temp "$temp" >/dev/null
  windows=$(win "$temp" lua.exe script-cases.lua toxps.dll) || fail "lua.exe: $(cat "$run/stderr.txt")"
  windows+=$'\n'$(list_outputs "$run")
  linux_side=$(cd "$linux_run" && lua5.1 script-cases.lua "$linux/toxps.so" 2>/dev/null) ||
    fail "lua5.1 with toxps.so failed"
  linux_side+=$'\n'$(list_outputs "$linux_run")
  echo "$windows"
  diff -u <(echo "$linux_side") <(echo "$windows") >&2 || fail "lua.exe with toxps.dll differs from lua5.1 with toxps.so"
  expect_empty_temp "$temp"
  echo "ok: the same transcript and files as on Linux"
}

# A ToXPS call per line in convert.lua: destination, then the sources.
write_convert_script() {
  local destination=$1 list="" f
  shift
  for f in "$@"; do list+="'$f', "; done
  cat >"$run/convert.lua" <<EOF
function CallBack(text) print('CallBack ' .. text) end
assert(package.loadlib('toxps.dll', 'register_in_engine'))()
print('result', (ToXPS('$destination', { $list })))
EOF
}

# turned.jpg: a sample with an Exif segment after its JFIF one saying it is
# stored turned (orientation 6), at the JFIF segment's 72 dpi, which MuPDF
# then reads from Exif and libgxps from JFIF; framed.png: 600 x 300, framed,
# 96 dpi.
write_turned_and_png() {
  python3 - "$1" "$root/samples/landscape-colour-72dpi.jpg" <<'PY'
import os, struct, sys, zlib
folder, sample = sys.argv[1], sys.argv[2]

jpeg = open(sample, "rb").read()
assert jpeg[2:4] == b"\xff\xe0" and jpeg[6:11] == b"JFIF\0" and jpeg[13:18] == b"\1\0\x48\0\x48"
app0_end = 4 + struct.unpack(">H", jpeg[4:6])[0]
entries = [(0x0112, 3, 1, 6 << 16), (0x011A, 5, 1, 62), (0x011B, 5, 1, 70), (0x0128, 3, 1, 2 << 16)]
tiff = b"MM\0\x2a" + struct.pack(">IH", 8, len(entries))
tiff += b"".join(struct.pack(">HHII", *e) for e in entries) + struct.pack(">I", 0)
tiff += struct.pack(">IIII", 72, 1, 72, 1)  # at 62 and 70, after IFD0
exif = b"Exif\0\0" + tiff
with open(os.path.join(folder, "turned.jpg"), "wb") as f:
    f.write(jpeg[:app0_end] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + jpeg[app0_end:])

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

width, height, border = 600, 300, 10
rows = b""
for y in range(height):
    row = bytearray(b"\0")
    for x in range(width):
        frame = min(x, y, width - 1 - x, height - 1 - y) < border
        row += bytes([20, 20, 20] if frame else [70, 130, 180])
    rows += row
with open(os.path.join(folder, "framed.png"), "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"pHYs", struct.pack(">IIB", 3780, 3780, 1)) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))
PY
}

case_samples() {
  need_linux tests/toxps_e2e_tests
  local temp=toxps-samples-Jürgen-東京 folder="Ziel – 東京" copy="Überweisung – 東京.jpg" out
  local sources=() names=() f
  prepare
  for f in "$root"/samples/*.jpg; do
    cp "$f" "$run/"
    names+=("$(basename "$f")")
  done
  cp "$root/samples/${names[0]}" "$run/$copy"
  write_turned_and_png "$run"
  names+=("$copy" turned.jpg framed.png)
  for f in "${names[@]}"; do sources+=("$run/$f"); done
  mkdir -p "$run/$folder"
  write_convert_script "$folder/${copy%.jpg}.xps" "${names[@]}"
  fresh_temp "$temp" >/dev/null
  out=$(win "$temp" lua.exe convert.lua) || fail "lua.exe: $(cat "$run/stderr.txt")"
  echo "$out"
  [ "$out" = $'registered - XPS plug-in\nCallBack ToXPS:OK\nresult\ttrue' ] ||
    fail "the conversion failed: $(cat "$run/stderr.txt")"
  # xpshost.exe's own command line carries such names as well.
  out=$(win "$temp" xpshost.exe convert "$folder/host – 東京.xps" "$copy") ||
    fail "xpshost.exe convert: $(cat "$run/stderr.txt")"
  python3 -c 'import sys, zipfile
sys.exit(zipfile.ZipFile(sys.argv[1]).read("Documents/1/Resources/Images/1.JPG") != open(sys.argv[2], "rb").read())' \
    "$run/$folder/host – 東京.xps" "$run/$copy" || fail "xpshost.exe convert did not store $copy"
  expect_empty_temp "$temp"
  TOXPS_SAMPLE_DOCUMENT="$run/$folder/${copy%.jpg}.xps" TOXPS_SAMPLE_SOURCES=$(printf '%s\n' "${sources[@]}") \
    "$linux/tests/toxps_e2e_tests" --gtest_filter='SampleDocument.*' --gtest_brief=1 ||
    fail "the Linux package and reader tests reject the document written under wine"
}

case_failure() {
  local temp=toxps-failure-Jürgen kept="kept – 東京.xps" out expected
  prepare
  cp "$root/samples/landscape-colour-72dpi.jpg" "$run/a.jpg"
  head -c 300 "$run/a.jpg" >"$run/cut.jpg"
  echo "not a picture" >"$run/text.jpg"
  mkdir "$run/folder.xps"
  head -c 4096 /dev/urandom >"$run/$kept"
  cp "$run/$kept" "$run/kept.orig"
  cp "$run/$kept" "$run/held.xps"  # Lua's io.open takes ANSI names only
  cat >"$run/failing.lua" <<EOF
function CallBack(text) print('CallBack ' .. text) end
assert(package.loadlib('toxps.dll', 'register_in_engine'))()
local kept = '$kept'
local ok, why = ToXPS(kept, {'a.jpg', 'missing.jpg'})
io.stderr:write('reason: ', why, '\n')
print('missing source', (ToXPS(kept, {'a.jpg', 'missing.jpg'})))
print('not a JPEG', (ToXPS(kept, {'a.jpg', 'text.jpg'})))
print('cut short', (ToXPS(kept, {'cut.jpg'})))
print('ill-formed name', (ToXPS(kept, {'a.jpg', 'bad\192.jpg'})))
local held = assert(io.open('held.xps', 'rb'))
print('destination held open', (ToXPS('held.xps', {'a.jpg'})))
held:close()
print('no such folder', (ToXPS('nowhere/out.xps', {'a.jpg'})))
print('destination is a folder', (ToXPS('folder.xps', {'a.jpg'})))
EOF
  fresh_temp "$temp" >/dev/null
  out=$(win "$temp" lua.exe failing.lua) || fail "lua.exe: $(cat "$run/stderr.txt")"
  echo "$out"
  expected=registered\ -\ XPS\ plug-in$'\n'"CallBack ToXPS:FAIL"
  for f in "missing source" "not a JPEG" "cut short" "ill-formed name" "destination held open" \
    "no such folder" "destination is a folder"; do
    expected+=$'\n'"CallBack ToXPS:FAIL"$'\n'"$f"$'\t'false
  done
  [ "$out" = "$expected" ] || fail "unexpected results; stderr: $(cat "$run/stderr.txt")"
  # The reason given back is the line the plug-in printed.
  local why
  why=$(tr -d '\r' <"$run/stderr.txt" | sed -n 's/^reason: //p')
  tr -d '\r' <"$run/stderr.txt" | grep -qxF "toxps: $why" || fail "ToXPS gave back '$why': $(cat "$run/stderr.txt")"
  for f in missing.jpg text.jpg cut.jpg nowhere folder.xps; do
    grep -q "$f" "$run/stderr.txt" || fail "no message names $f: $(cat "$run/stderr.txt")"
  done
  cmp "$run/kept.orig" "$run/$kept" || fail "a failed call changed its destination"
  cmp "$run/kept.orig" "$run/held.xps" || fail "a destination held open was changed"
  [ ! -e "$run/nowhere" ] || fail "a failed call made a folder"
  [ -z "$(ls -A "$run/folder.xps")" ] || fail "a failed call left a file in a folder"
  expect_empty_temp "$temp"

  # No temporary folder at all: the destination stays too.
  rm -rf "${drive_c:?}/toxps-gone"
  write_convert_script "$kept" a.jpg
  out=$(win toxps-gone lua.exe convert.lua) || fail "lua.exe: $(cat "$run/stderr.txt")"
  [ "$(echo "$out" | cut -f1,2)" = $'registered - XPS plug-in\nCallBack ToXPS:FAIL\nresult\tfalse' ] ||
    fail "without TMP: $out"
  grep -q "private folder" "$run/stderr.txt" || fail "without TMP: $(cat "$run/stderr.txt")"
  cmp "$run/kept.orig" "$run/$kept" || fail "a failed call changed its destination"
  echo "ok: every destination as it was, no temporary folder left"
}

# The pictures of bitmap-methods.lua: PNG files of each kind, two JPEG files.
write_pictures() {
  python3 - "$1" <<'PY'
import os, struct, sys, zlib
folder = sys.argv[1]

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

def png(name, width, height, depth, colour, rows, extra=b""):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

dpi300 = chunk(b"pHYs", struct.pack(">IIB", 11811, 11811, 1))
rgb = [[10, 20, 30, 40, 50, 60, 70, 80, 90], [100, 110, 120, 130, 140, 150, 160, 170, 180]]
png("rgb.png", 3, 2, 8, 2, rgb, dpi300)
png("rgb-copy.png", 3, 2, 8, 2, rgb, dpi300)
png("rgb-changed.png", 3, 2, 8, 2, [[11] + rgb[0][1:], rgb[1]], dpi300)
palette = chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7]))
png("palette.png", 4, 2, 8, 3, [[0, 1, 2, 3], [3, 2, 1, 0]], palette)
png("bw.png", 10, 2, 1, 0, [[0b10100000, 0b01000000], [0b01011111, 0b11000000]])
png("gray.png", 3, 1, 8, 0, [[0, 128, 255]])
png("rgba.png", 3, 2, 8, 6, [[10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 128],
                             [200, 0, 0, 64, 0, 200, 0, 255, 0, 0, 200, 1]])
PY
  cp "$root/samples/landscape-gray-96dpi.jpg" "$1/gray.jpg"
  cp "$root/samples/landscape-colour-72dpi.jpg" "$1/colour.jpg"
  # The formats the writer's decoders read (giflib, libwebp and OpenJPEG in
  # the prefix), and TIFF ones for libtiff: stripped LZW, and tiled in
  # separate planes.
  (cd "$1" && convert palette.png palette.gif && cwebp -quiet -lossless -exact rgb.png -o rgb.webp &&
    cwebp -quiet -lossless -exact rgba.png -o rgba.webp && convert rgb.png rgb.jp2) ||
    fail "ImageMagick and cwebp could not make the GIF, WebP and JPEG 2000 pictures"
  printf 'P6\n20 18\n255\n' >"$1/rgb.ppm"
  python3 -c 'import sys; sys.stdout.buffer.write(bytes((x * 12, y * 14, (x ^ y) * 8)[c] for y in range(18) for x in range(20) for c in range(3)))' >>"$1/rgb.ppm"
  (cd "$1" && ppm2tiff -c lzw -R 200 rgb.ppm rgb.tif && tiffcp -t -w 16 -l 16 -p separate rgb.tif planes.tif) ||
    fail "libtiff's tools could not make the TIFF pictures"
}

case_bitmap() {
  need_linux xpshost toxps
  local windows linux_side
  prepare
  mkdir -p "$run/linux"
  write_pictures "$run"
  write_pictures "$run/linux"
  cp "$here/bitmap-methods.lua" "$run/"
  windows=$(win - xpshost.exe bitmap-methods.lua .) ||
    fail "xpshost.exe: $(cat "$run/stderr.txt")"
  echo "$windows"
  linux_side=$(cd "$run/linux" && "$linux/xpshost" "$here/bitmap-methods.lua" .) ||
    fail "the Linux xpshost cannot run bitmap-methods.lua"
  diff -u <(echo "$linux_side") <(echo "$windows") >&2 || fail "xpshost.exe differs from the Linux xpshost"
  # The formats whose libraries the prefix lacks, known by their signatures
  # alone (an ftyp box's brands, JPEG XL's codestream start), are refused by
  # name in one line.
  printf '\0\0\0\030ftypheic\0\0\0\0mif1heic\0\0\0\010free' >"$run/x.heic"
  printf '\0\0\0\034ftypavif\0\0\0\0avifmif1miaf\0\0\0\010free' >"$run/x.avif"
  printf '\377\012\372\037' >"$run/x.jxl"
  windows=$(win - xpshost.exe -e 'for _, n in ipairs({"x.heic", "x.avif", "x.jxl"}) do print(select(2, LoadBitmap(n))) end') ||
    fail "xpshost.exe: $(cat "$run/stderr.txt")"
  [ "$windows" = "registered - XPS plug-in
x.heic: HEIC pictures are not supported by this build
x.avif: AVIF pictures are not supported by this build
x.jxl: JPEG XL pictures are not supported by this build" ] || fail "the formats this build lacks: $windows"
  # The writer's pages of them: toxps.exe writes the Linux toxps's bytes, and
  # refuses a HEIC file in one line.
  cp "$build/toxps.exe" "$run/"
  local status=0
  (cd "$run" && SOURCE_DATE_EPOCH=1700000000 "$here/wine-run.sh" toxps.exe -o decoded.xps palette.gif rgb.webp \
    rgba.webp rgb.jp2 2>"$run/stderr.txt" && SOURCE_DATE_EPOCH=1700000000 "$linux/toxps" -o linux.xps palette.gif \
    rgb.webp rgba.webp rgb.jp2) || fail "toxps on GIF, WebP and JPEG 2000 pictures: $(cat "$run/stderr.txt")"
  cmp "$run/decoded.xps" "$run/linux.xps" || fail "toxps.exe writes other bytes than the Linux toxps for decoded pictures"
  (cd "$run" && "$here/wine-run.sh" toxps.exe -o never.xps x.heic 2>"$run/stderr.txt") || status=$?
  [ "$status" = 1 ] && [ "$(tr -d '\r' <"$run/stderr.txt")" = "toxps: page 1: 'x.heic': HEIC pictures are not supported by this build" ] ||
    fail "toxps.exe on a HEIC file: status $status, $(cat "$run/stderr.txt")"
  [ ! -e "$run/never.xps" ] || fail "a refused HEIC file left a document"
  echo "ok: the same as the Linux xpshost and toxps; HEIC, AVIF and JPEG XL refused by name"
}

# The facts of a Letter document of one picture, read back by Python's zipfile.
check_letter_document() {
  python3 - "$1" "$2" <<'PY' || fail "$1 is not the Letter document of $2"
import sys, zipfile
document, picture = sys.argv[1], sys.argv[2]
archive = zipfile.ZipFile(document)
assert archive.testzip() is None, "a damaged entry"
names = archive.namelist()
expected = ["[Content_Types].xml", "_rels/.rels", "FixedDocumentSequence.fdseq",
            "_rels/FixedDocumentSequence.fdseq.rels", "Documents/1/_rels/FixedDocument.fdoc.rels",
            "Documents/1/FixedDocument.fdoc", "Documents/1/Resources/Images/1.JPG",
            "Documents/1/Pages/_rels/1.fpage.rels", "Documents/1/Pages/1.fpage",
            "Metadata/Job_PT.xml", "Metadata/MXDC_Empty_PT.xml"]
assert sorted(names) == sorted(expected), names
assert archive.read("Documents/1/Resources/Images/1.JPG") == open(picture, "rb").read(), "picture changed"
page = archive.read("Documents/1/Pages/1.fpage").decode()
assert '<FixedPage Width="816" Height="1056" ' in page, page
ticket = archive.read("Metadata/Job_PT.xml").decode()
assert '<psf:Feature name="psk:PageMediaSize"><psf:Option name="psk:NorthAmericaLetter">' in ticket, ticket
PY
}

case_cli() {
  need_linux toxps
  local temp=toxps-cli-Jürgen-東京 picture="Überweisung – 東京.jpg" named="Brief – 東京.xps"
  local list="Liste – 東京.txt" status=0 f
  prepare
  cp "$build/toxps.exe" "$run/"
  cp "$root/samples/landscape-colour-72dpi.jpg" "$run/$picture"
  cp "$run/$picture" "$run/a.jpg"
  printf '%s\r\n' "$picture" >"$run/$list"  # a list as Notepad saves it
  fresh_temp "$temp" >/dev/null
  win "$temp" toxps.exe --pagesize Letter -o "$named" "$picture" >/dev/null ||
    fail "toxps.exe -o: $(cat "$run/stderr.txt")"
  # Not through win: the document must reach the file byte for byte.
  (cd "$run" && TOXPS_WINE_TEMP="C:\\$temp" "$here/wine-run.sh" toxps.exe --pagesize Letter -o - "$picture" \
    >"$run/stdout.xps" 2>"$run/stderr.txt") || fail "toxps.exe -o -: $(cat "$run/stderr.txt")"
  win "$temp" toxps.exe --pagesize Letter -o listed.xps --from-file "$list" >/dev/null ||
    fail "toxps.exe --from-file: $(cat "$run/stderr.txt")"
  # Another spelling of a picture's name is still that picture, which the
  # writer refuses even with --force.
  win "$temp" toxps.exe --force -o A.JPG a.jpg >/dev/null || status=$?
  [ "$status" = 1 ] && grep -q "page 1: 'a.jpg': the same file as the destination" "$run/stderr.txt" ||
    fail "toxps.exe --force -o A.JPG a.jpg: status $status, $(cat "$run/stderr.txt")"
  cmp "$run/a.jpg" "$run/$picture" || fail "a refused destination was changed"
  expect_empty_temp "$temp"

  check_letter_document "$run/$named" "$run/$picture"
  (cd "$run" && "$linux/toxps" --pagesize Letter -o linux.xps "$picture") || fail "the Linux toxps failed"
  for f in stdout.xps listed.xps linux.xps; do
    cmp "$run/$named" "$run/$f" || fail "$f differs from the document toxps.exe wrote with -o"
  done
  # An epoch past 2^31 (this toolchain's time_t is 32 bits): every entry
  # dated 2100-01-01 as on Linux, the same bytes.
  (cd "$run" && SOURCE_DATE_EPOCH=4102444800 "$here/wine-run.sh" toxps.exe -o late.xps a.jpg 2>"$run/stderr.txt" &&
    SOURCE_DATE_EPOCH=4102444800 "$linux/toxps" -o late-linux.xps a.jpg) || fail "an epoch in 2100: $(cat "$run/stderr.txt")"
  cmp "$run/late.xps" "$run/late-linux.xps" || fail "with an epoch in 2100 toxps.exe writes other bytes than the Linux toxps"
  python3 -c 'import sys, zipfile
dates = {i.date_time for i in zipfile.ZipFile(sys.argv[1]).infolist()}
sys.exit(dates != {(2100, 1, 1, 0, 0, 0)} and print(dates))' "$run/late.xps" || fail "entries not dated 2100-01-01"
  # The end marker, told by a JPEG's last two bytes (read at their offset,
  # which moves a Windows file's position) or, with data after it, by walking
  # the scans on from where the header's reads had come: the warning and the
  # document as on Linux.
  head -c 3000 "$run/a.jpg" >"$run/cut.jpg"
  (cat "$run/a.jpg" && printf 'trailer') >"$run/after.jpg"
  win - toxps.exe -o ends.xps after.jpg cut.jpg >/dev/null || fail "toxps.exe ends.xps: $(cat "$run/stderr.txt")"
  (cd "$run" && "$linux/toxps" -o ends-linux.xps after.jpg cut.jpg 2>linux-stderr.txt) || fail "the Linux toxps failed"
  [ "$(tr -d '\r' <"$run/stderr.txt")" = "$(cat "$run/linux-stderr.txt")" ] &&
    grep -q "page 2: 'cut.jpg': a JPEG file that ends before its end marker" "$run/linux-stderr.txt" &&
    ! grep -q "after.jpg" "$run/linux-stderr.txt" ||
    fail "a JPEG cut short and one with data after its end: $(cat "$run/stderr.txt")"
  cmp "$run/ends.xps" "$run/ends-linux.xps" || fail "ends.xps differs from the Linux toxps's"
  echo "ok: the Letter document, the same bytes as the Linux toxps's, by -o, -o - and --from-file; an epoch in 2100; a JPEG's end marker told alike"
}

# A folder C:\t... of exactly $1 characters (in two parts: a Linux name
# takes 255 bytes at most), made empty; prints its Windows name.
long_temp() {
  local rest=$(($1 - 3)) first second
  first=t$(printf 'x%.0s' $(seq 1 199))
  second=$(printf 'y%.0s' $(seq 1 $((rest - 201))))
  rm -rf "${drive_c:?}/$first" && mkdir -p "$drive_c/$first/$second"
  printf 'C:\\%s\\%s' "$first" "$second"
}

# One program's run with that folder: the document, and nothing left in the
# folder. A folder past the MAX_PATH of GetTempPathW is taken from TMP, and
# its names are given to the system in their long form.
check_temp_run() {
  local length=$1 folder=$2 status=0 unix
  shift 2
  unix=$drive_c/$(printf '%s' "${folder#C:\\}" | tr '\\' /)
  rm -f "$run/out.xps"
  (cd "$run" && TOXPS_WINE_TEMP="$folder" "$here/wine-run.sh" "$@" >"$run/stdout.txt" 2>"$run/stderr.txt") ||
    status=$?
  tr -d '\r' <"$run/stderr.txt" >"$run/stderr.clean"
  [ "$status" = 0 ] && [ -e "$run/out.xps" ] ||
    fail "$length: $1 ended with status $status: $(head -c 300 "$run/stderr.clean")"
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).testzip()' "$run/out.xps" ||
    fail "$length: $1 wrote a broken document"
  [ -d "$unix" ] && [ -z "$(ls -A "$unix")" ] || fail "$length: $1 left $(ls -A "$unix")"
  echo "$length $1: written"
}

case_temp() {
  local length folder
  prepare
  cp "$build/toxps.exe" "$run/"
  cp "$root/samples/landscape-colour-72dpi.jpg" "$run/a.jpg"
  write_convert_script out.xps a.jpg
  for length in $(seq 230 270); do
    folder=$(long_temp "$length")
    check_temp_run "$length" "$folder" toxps.exe -o out.xps a.jpg
    if [ $((length % 8)) = 2 ]; then
      check_temp_run "$length" "$folder" lua.exe convert.lua
      check_temp_run "$length" "$folder" xpshost.exe convert out.xps a.jpg
    fi
  done
  rm -rf "${drive_c:?}"/txxxxxxxxx*
  echo "ok: every length written, nothing left"
}

# toxps.exe's one line for a call that must fail at once (a serial port's
# open would wait for ever), checked against what it must say.
expect_refusal() {
  local expected=$1 status=0 said
  shift
  (cd "$run" && TOXPS_WINE_TEMP='C:\toxps-names' timeout 20 "$here/wine-run.sh" toxps.exe "$@" \
    >/dev/null 2>"$run/stderr.txt") || status=$?
  said=$(tr -d '\r' <"$run/stderr.txt")
  [ "$status" = 1 ] && [ "$said" = "$expected" ] ||
    fail "toxps.exe $*: status $status, said: $said (wanted: $expected)"
  echo "$said"
}

case_names() {
  local f
  prepare
  cp "$build/toxps.exe" "$run/"
  cp "$root/samples/landscape-colour-72dpi.jpg" "$run/a.jpg"
  mkdir "$run/folder.jpg" "$run/folder.xps"
  fresh_temp toxps-names >/dev/null
  for f in aux com1.jpg aux.tar.jpg CON.jpg; do
    expect_refusal "toxps: page 2: '$f': Not a regular file" -o out.xps a.jpg "$f"
    expect_refusal "toxps: the destination '$f': Not a regular file" -o "$f" a.jpg
  done
  expect_refusal "toxps: can't open the list 'aux': Not a regular file" -o out.xps --from-file aux
  expect_refusal "toxps: page 1: 'folder.jpg': Is a directory" -o out.xps folder.jpg
  expect_refusal "toxps: the destination 'folder.xps': Is a directory" -o folder.xps a.jpg
  [ ! -e "$run/out.xps" ] || fail "a refused call wrote its destination"
  # A read-only destination (wine keeps the attribute as the file's mode)
  # is replaced and stays read-only.
  head -c 1000 /dev/urandom >"$run/old.xps"
  chmod 444 "$run/old.xps"
  win toxps-names toxps.exe -o old.xps a.jpg >/dev/null || fail "toxps.exe -o old.xps: $(cat "$run/stderr.txt")"
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).testzip()' "$run/old.xps" ||
    fail "the read-only destination was not replaced"
  [ "$(stat -c %a "$run/old.xps")" = 444 ] || fail "the destination lost its read-only attribute: $(stat -c %a "$run/old.xps")"
  expect_empty_temp toxps-names
  echo "ok: devices and folders refused at once by their kind, a read-only destination kept read-only"
}

case_tiff() {
  need_linux toxps
  prepare
  cp "$build/toxps.exe" "$run/"
  cp "$root/samples/landscape-colour-72dpi.jpg" "$run/a.jpg"
  python3 - "$run" <<'PY'
import sys
folder = sys.argv[1]
w, h = 240, 340
rows = b"".join(bytes(((x // 8 + y // 20) % 3 == 0) * 0xF0 for x in range(w // 8)) for y in range(h))
open(folder + "/scan.pbm", "wb").write(b"P4\n%d %d\n" % (w, h) + rows)
open(folder + "/photo.ppm", "wb").write(b"P6\n200 120\n255\n" + bytes(
    v for y in range(120) for x in range(200) for v in (x * 255 // 200, y * 2, 128)))
PY
  (cd "$run" && ppm2tiff -c g4 -R 300 scan.pbm scan.tif && ppm2tiff -c lzw -R 150 photo.ppm photo.tif &&
    tiffset -s 274 6 photo.tif && tiffcp scan.tif photo.tif pages.tif) || fail "libtiff's tools could not make the pages"
  (cd "$run" && SOURCE_DATE_EPOCH=1700000000 "$here/wine-run.sh" toxps.exe -o pages.xps a.jpg pages.tif \
    2>"$run/stderr.txt" && SOURCE_DATE_EPOCH=1700000000 "$linux/toxps" -o linux.xps a.jpg pages.tif) ||
    fail "toxps on a two-page TIFF: $(cat "$run/stderr.txt")"
  python3 -c 'import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
pages = [n for n in names if n.endswith(".fpage")]
tiffs = [n for n in names if n.endswith(".TIF")]
sys.exit(len(pages) != 3 or len(tiffs) != 2)' "$run/pages.xps" || fail "not three pages, two of them TIFF"
  cmp "$run/pages.xps" "$run/linux.xps" || fail "toxps.exe writes other bytes than the Linux toxps"
  # Pages no reader draws as stored, decoded by libtiff into parts of their
  # own: a tiled LZW picture with a predictor (which MuPDF undoes along the
  # page's rows) and a stripped one in separate planes.
  (cd "$run" && tiffcp -c lzw:2 -t -w 32 -l 32 photo.tif tiled.tif && tiffcp -p separate photo.tif planes.tif) ||
    fail "libtiff's tools could not make the tiled and planar pages"
  (cd "$run" && SOURCE_DATE_EPOCH=1700000000 "$here/wine-run.sh" toxps.exe -o decoded.xps tiled.tif planes.tif \
    2>"$run/stderr.txt" && SOURCE_DATE_EPOCH=1700000000 "$linux/toxps" -o linux-decoded.xps tiled.tif planes.tif) ||
    fail "toxps on a tiled and a planar TIFF: $(cat "$run/stderr.txt")"
  cmp "$run/decoded.xps" "$run/linux-decoded.xps" ||
    fail "toxps.exe writes other bytes than the Linux toxps for decoded TIFF pages"
  echo "ok: a two-page TIFF after a JPEG, three pages, and a tiled and a planar TIFF: the Linux toxps's bytes"
}

# xpshost.exe's status, its stdout and stderr (one line each, CR taken away)
# for a run in $1 (a folder of $run, or a Windows folder for wine's cwd).
host_run() {
  local folder=$1 status=0
  shift
  (cd "$folder" && "$here/wine-run.sh" "$@" >"$run/stdout.txt" 2>"$run/stderr.txt") || status=$?
  echo "$status|$(tr -d '\r' <"$run/stdout.txt" | tr '\n' '|')$(tr -d '\r' <"$run/stderr.txt")"
}

case_host() {
  local folder=$run/東京 said lua_ok
  prepare
  mkdir -p "$folder/Jürgen"
  mv "$run/toxps.dll" "$run/xpshost.exe" "$run/lua51.dll" "$folder/"
  cp "$folder/toxps.dll" "$folder/Jürgen/"
  printf '#!/usr/bin/env xpshost\nprint(type(ToXPS), arg[0], ...)\nerror("stop")\n' >"$folder/Jürgen.lua"
  # The default plug-in beside the host, another by a UTF-8 name, a script
  # by one (its first line skipped and counted).
  said=$(host_run "$folder" xpshost.exe -e 'print(type(ToXPS))')
  [ "$said" = "0|registered - XPS plug-in|function|" ] || fail "xpshost.exe in 東京: $said"
  said=$(host_run "$folder" xpshost.exe --plugin Jürgen/toxps.dll -e 'print(type(ToXPS))')
  [ "$said" = "0|registered - XPS plug-in|function|" ] || fail "--plugin Jürgen/toxps.dll: $said"
  said=$(host_run "$folder" xpshost.exe Jürgen.lua Ä 2>&1)
  [[ $said == "1|registered - XPS plug-in|function"$'\t'"Jürgen.lua"$'\t'"Ä|xpshost: Jürgen.lua:3: stop"* ]] ||
    fail "xpshost.exe Jürgen.lua: $said"
  # What cannot be loaded is named.
  said=$(host_run "$folder" xpshost.exe --plugin Jürgen/none.dll -e 'print(1)')
  [[ $said == "2|xpshost: can't load the plug-in: Jürgen/none.dll: "* ]] || fail "--plugin Jürgen/none.dll: $said"
  said=$(host_run "$folder" xpshost.exe Jürgen-none.lua)
  [[ $said == "1|registered - XPS plug-in|xpshost: cannot open Jürgen-none.lua: "* ]] ||
    fail "xpshost.exe Jürgen-none.lua: $said"
  # Lua 5.1's package library reads the program's path into MAX_PATH + 1
  # characters: 260 start, 261 give one line and status 2. Started from C:\,
  # since wine cannot take a working folder that long.
  local length path first second
  first=h$(printf 'x%.0s' $(seq 1 149))
  for length in 260 261; do
    second=$(printf 'y%.0s' $(seq 1 $((length - 3 - 151 - 12))))
    rm -rf "${drive_c:?}/$first" && mkdir -p "$drive_c/$first/$second"
    cp "$folder/toxps.dll" "$folder/xpshost.exe" "$folder/lua51.dll" "$drive_c/$first/$second/"
    path="C:\\$first\\$second\\xpshost.exe"
    [ ${#path} = "$length" ] || fail "the long path has ${#path} characters"
    said=$(host_run "$drive_c" "$path" -e 'print(type(ToXPS))')
    if [ "$length" = 260 ]; then
      [ "$said" = "0|registered - XPS plug-in|function|" ] || fail "xpshost.exe at a path of 260: $said"
    else
      [ "$said" = "2|xpshost: can't open Lua's libraries: unable to get ModuleFileName (Lua 5.1 takes a program path of at most 260 characters)" ] ||
        fail "xpshost.exe at a path of 261: $said"
    fi
  done
  rm -rf "${drive_c:?}/$first"
  echo "ok: xpshost.exe takes UTF-8 names of plug-ins and scripts and names what it cannot load; a path Lua cannot start from is one line"
}

case_install() {
  need_linux toxps
  local prefix=$run/prefix expected actual flags said
  rm -rf "${run:?}" && mkdir -p "$run/app"
  cmake --install "$build" --prefix "$prefix" >"$run/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$run/install.log")"
  expected=$(printf '%s\n' bin/libtoxps.dll bin/lua51.dll bin/toxps.exe bin/xpshost.exe include/toxps.h \
    lib/libtoxps.dll.a lib/lua/5.1/toxps.dll lib/pkgconfig/toxps.pc lib/toxps/toxps.dll \
    share/man/man1/toxps.1 share/man/man1/xpshost.1 share/man/man3/toxps.3 | LC_ALL=C sort)
  actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  [ "$actual" = "$expected" ] || fail "installed files:"$'\n'"$actual"
  cp "$root/samples/landscape-colour-72dpi.jpg" "$run/app/a.jpg"
  cat >"$run/app/program.c" <<'EOF'
#include <stdio.h>
#include <toxps.h>

int main(int argc, char **argv) {
  toxps_options *options = toxps_options_new();
  toxps_error *error = NULL;
  int failed = !options || toxps_options_set(options, "pagesize", "A5", &error) != 0 ||
               toxps_options_set(options, "title", "Installed", &error) != 0 ||
               toxps_write(argv[1], (const char *const *)argv + 2, (size_t)(argc - 2), options,
                           NULL, &error) != 0;
  if (failed) fprintf(stderr, "%s\n", error ? toxps_error_text(error) : "out of memory");
  toxps_error_free(error);
  toxps_options_free(options);
  return failed;
}
EOF
  # The prefix's own file alone, as the toolchain file sets pkg-config up.
  flags=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH='' pkg-config --cflags --libs toxps) ||
    fail "pkg-config does not find toxps in the prefix"
  # shellcheck disable=SC2086  # the flags are words
  said=$(cd "$run/app" && "$triple-gcc" -std=c99 -Wall -Werror -o program.exe program.c $flags 2>&1) ||
    fail "the C program does not build with '$flags': $said"
  # Away from the prefix: the system finds libtoxps.dll by the PATH.
  (cd "$run/app" && SOURCE_DATE_EPOCH=1700000000 WINEPATH="$(winepath_of "$prefix/bin")" \
    "$here/wine-run.sh" program.exe c.xps a.jpg 2>"$run/stderr.txt") || fail "the C program failed: $(cat "$run/stderr.txt")"
  (cd "$run/app" && SOURCE_DATE_EPOCH=1700000000 "$linux/toxps" --pagesize A5 --title Installed -o linux.xps a.jpg) ||
    fail "the Linux toxps failed"
  cmp "$run/app/c.xps" "$run/app/linux.xps" || fail "the installed libtoxps.dll wrote other bytes than the Linux toxps"
  # The installed host finds the installed plug-in (bin/../lib/toxps/).
  said=$(cd "$run/app" && "$here/wine-run.sh" "$prefix/bin/xpshost.exe" -e 'print(type(ToXPS))' 2>&1 | tr -d '\r')
  [ "$said" = $'registered - XPS plug-in\nfunction' ] || fail "the installed xpshost.exe: $said"
  echo "ok: the installed prefix: its files, a program linked by pkg-config, the host with its plug-in"
}

case_bindings() {
  need_linux toxps
  prepare
  local temp lib=$build/libtoxps.dll module=$build/lua/toxps.dll declared
  declared=$(sed -n 's/^TOXPS_API .*[ *]\(toxps_[a-z_]*\)(.*/\1/p' "$root/include/toxps.h" | LC_ALL=C sort | tr '\n' ' ')
  [ "$(exports_of "$lib" | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ' | sed 's/^ //')" = "$declared" ] ||
    fail "libtoxps.dll exports $(exports_of "$lib")"
  [ "$(exports_of "$module")" = "luaopen_toxps " ] || fail "lua/toxps.dll exports $(exports_of "$module")"
  [ "$(imports_with_crt "$module")" = "CRT KERNEL32.dll lua51.dll " ] ||
    fail "lua/toxps.dll imports $(imports_of "$module")"
  mkdir "$run/lua" "$run/scratch"
  cp "$module" "$run/lua/"
  cp "$lib" "$build/tools/windows/capi_check.exe" "$run/"
  cp "$root"/samples/landscape-colour-72dpi.jpg "$run/a.jpg"
  cp "$root"/samples/portrait-colour-300dpi.jpg "$run/b.jpg"
  cat >"$run/module.lua" <<'EOF'
package.cpath = "lua\\?.dll"
local toxps = require "toxps"
local seen = {}
assert(toxps.write("lua.xps", {"a.jpg", "b.jpg"}, {pagesize = "Letter", margin = "5mm", title = "Wine",
  progress = function(page, count) seen[#seen + 1] = page .. "/" .. count end}))
assert(table.concat(seen, " ") == "1/2 2/2", table.concat(seen, " "))
local ok, why = toxps.write("never.xps", {"a.jpg", "missing.jpg"})
assert(ok == nil and why:find("^page 2: 'missing.jpg': "), why)
local raised, message = pcall(toxps.write, "never.xps", {"a.jpg"}, {pagsize = "A4"})
assert(not raised and message:find("unknown option 'pagsize'"), message)
print("lua: ok")
EOF
  temp=$(fresh_temp bindings)
  [ "$(win bindings lua.exe module.lua)" = "lua: ok" ] || fail "require \"toxps\": $(cat "$run/stderr.txt")"
  expect_empty_temp bindings
  temp=$(fresh_temp bindings)
  # As tests/e2e/capi.sh gives it: a TIFF of two pages second, and in the
  # scratch folder a TIFF and a JPEG cut short.
  (cd "$run" && printf 'P5\n2 2\n255\n\000\100\200\377' >gray.pgm && ppm2tiff -R 96 gray.pgm gray.tif &&
    tiffcp gray.tif gray.tif two.tif && head -c 40 gray.tif >scratch/cut.tif && head -c 100 a.jpg >scratch/cut.jpg) ||
    fail "libtiff's tools could not make the TIFF"
  win bindings capi_check.exe scratch a.jpg two.tif b.jpg >/dev/null || fail "capi_check.exe: $(cat "$run/stderr.txt")"
  expect_empty_temp bindings
  [ ! -e "$run/never.xps" ] || fail "a failed call wrote never.xps"
  (cd "$run" && "$linux/toxps" --pagesize Letter --margin 5mm --title Wine -o linux-lua.xps a.jpg b.jpg &&
    "$linux/toxps" --pagesize Letter-landscape --margin 5mm --auto-orient --title "C API" --threads 2 \
      -o linux-c.xps a.jpg two.tif b.jpg) || fail "the Linux toxps failed"
  cmp "$run/lua.xps" "$run/linux-lua.xps" || fail "require \"toxps\" wrote other bytes than the Linux toxps"
  cmp "$run/scratch/c.xps" "$run/linux-c.xps" || fail "capi_check.exe wrote other bytes than the Linux toxps"
  echo "ok: libtoxps.dll and require \"toxps\" under wine, the Linux toxps's bytes"
}

command -v "case_$case" >/dev/null || fail "$usage"
"case_$case"
