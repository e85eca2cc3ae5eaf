#!/bin/sh
# make_picture_seeds.sh SEEDS: small files of every kind each picture
# decoder tells apart, into SEEDS/fuzz_<format>/, made by ImageMagick and
# libwebp's tools from one picture of noise.
set -eu
seeds="$1"
mkdir -p "$seeds/fuzz_pnm" "$seeds/fuzz_bmp" "$seeds/fuzz_gif" "$seeds/fuzz_webp"
seeds="$(cd "$seeds" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
convert -seed 3 -size 13x7 xc:'rgba(0,0,0,0.5)' +noise Random -depth 8 src.png
convert src.png -alpha off opaque.png

p="$seeds/fuzz_pnm"
convert opaque.png -monochrome -compress none "$p/plain.pbm"
convert opaque.png -monochrome "$p/raw.pbm"
convert opaque.png -colorspace gray -compress none "$p/plain.pgm"
convert opaque.png -colorspace gray -depth 16 "$p/raw16.pgm"
convert opaque.png -depth 7 -compress none "$p/plain7.ppm"
convert opaque.png "$p/raw.ppm"
convert src.png "$p/rgba.pam"
convert src.png -colorspace gray -depth 16 "$p/grayalpha16.pam"
printf 'P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\0\1\0' > "$p/bw.pam"

b="$seeds/fuzz_bmp"
convert opaque.png -type truecolor BMP3:"$b/rgb24.bmp"
convert opaque.png -type palette -compress none BMP3:"$b/pal8.bmp"
convert opaque.png -type palette BMP3:"$b/rle8.bmp"
convert opaque.png -colors 12 -type palette BMP3:"$b/pal4.bmp"
convert opaque.png -monochrome BMP3:"$b/pal1.bmp"
convert opaque.png -type palette BMP2:"$b/core8.bmp"
convert src.png BMP:"$b/v5_argb.bmp"
convert opaque.png -define bmp:subtype=RGB565 BMP:"$b/rgb565.bmp"
convert src.png -define bmp:subtype=ARGB4444 BMP:"$b/argb4444.bmp"

g="$seeds/fuzz_gif"
convert opaque.png -monochrome "$g/bw.gif"
convert opaque.png -colors 7 "$g/colours7.gif"
convert src.png -colors 200 -interlace GIF "$g/interlaced.gif"
convert src.png -colors 5 -page 30x20+7+4 "$g/offset.gif"
convert -delay 10 opaque.png -colors 9 \( opaque.png -negate \) "$g/animated.gif"

w="$seeds/fuzz_webp"
cwebp -quiet -lossless opaque.png -o "$w/lossless.webp"
cwebp -quiet -lossless src.png -o "$w/lossless_alpha.webp"
cwebp -quiet -q 60 opaque.png -o "$w/lossy.webp"
cwebp -quiet -q 60 src.png -o "$w/lossy_alpha.webp"
img2webp -lossy src.png -lossless opaque.png -o "$w/animated.webp" > /dev/null 2>&1
printf 'II*\0\10\0\0\0\1\0\22\1\3\0\1\0\0\0\6\0\0\0\0\0\0\0' > exif.bin
webpmux -set exif exif.bin "$w/lossy.webp" -o "$w/exif.webp" > /dev/null
