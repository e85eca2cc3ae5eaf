#!/bin/sh
# make_picture_seeds.sh SEEDS: small files of every kind each picture
# decoder tells apart, into SEEDS/fuzz_<format>/, made by ImageMagick and
# each format's own encoder (libwebp's, heif-enc, opj_compress, cjxl) from
# one picture of noise.
set -eu
seeds="$1"
mkdir -p "$seeds/fuzz_pnm" "$seeds/fuzz_bmp" "$seeds/fuzz_gif" "$seeds/fuzz_webp" "$seeds/fuzz_heic" \
  "$seeds/fuzz_avif" "$seeds/fuzz_jpeg2000" "$seeds/fuzz_jpegxl" "$seeds/fuzz_tiff_decode"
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

# HEIF: an odd size is written as a grid of one cropped tile; libaom takes
# only even sizes.
convert -seed 3 -size 16x8 xc:'rgba(0,0,0,0.5)' +noise Random -depth 8 even.png
convert even.png -alpha off even_opaque.png
convert src.png -depth 16 src16.png
h="$seeds/fuzz_heic"
heif-enc -q 50 opaque.png -o "$h/grid.heic" > /dev/null
heif-enc -q 50 src.png -o "$h/alpha.heic" > /dev/null
heif-enc -q 50 -b 10 src16.png -o "$h/alpha10.heic" > /dev/null
heif-enc -q 50 even_opaque.png even.png -o "$h/two.heic" > /dev/null
a="$seeds/fuzz_avif"
heif-enc -q 50 even_opaque.png -o "$a/opaque.avif" > /dev/null
heif-enc -q 50 even.png -o "$a/alpha.avif" > /dev/null

j="$seeds/fuzz_jpeg2000"
convert opaque.png -colorspace gray gray.png
opj_compress -n 3 -i gray.png -o "$j/gray.jp2" > /dev/null
opj_compress -n 3 -i src.png -o "$j/rgba.jp2" > /dev/null
opj_compress -n 3 -i src16.png -o "$j/rgba16.j2k" > /dev/null
opj_compress -n 3 -I -r 20 -i opaque.png -o "$j/lossy.jp2" > /dev/null
opj_compress -n 2 -t 8,4 -i opaque.png -o "$j/tiled.j2k" > /dev/null

x="$seeds/fuzz_jpegxl"
convert opaque.png -quality 70 opaque.jpg
cjxl -q 100 --quiet opaque.png "$x/lossless.jxl" 2> /dev/null
cjxl -d 2 src.png "$x/lossy_alpha.jxl" 2> /dev/null
cjxl src16.png -d 0 "$x/lossless16.jxl" 2> /dev/null
cjxl opaque.jpg "$x/from_jpeg.jxl" 2> /dev/null

# TIFF pages no reader draws as they are, which are decoded: tiled, separate
# planes, a predictor on 16 bits, compressions MuPDF lacks, L*a*b*, 16-bit
# RGBA, 4-bit gray in fill order 2, min-is-white, palettes.
t="$seeds/fuzz_tiff_decode"
convert opaque.png -type truecolor -depth 8 -compress none rgb.tif
convert opaque.png -colorspace gray -type grayscale -depth 16 -compress none gray16.tif
tiffcp -t -w 16 -l 16 rgb.tif "$t/tiled.tif"
tiffcp -t -w 16 -l 16 -c jpeg rgb.tif "$t/tiled_jpeg.tif"
tiffcp -p separate -c lzw rgb.tif "$t/planes.tif"
tiffcp -c lzw:2 gray16.tif "$t/predictor16.tif"
tiffcp -c zstd rgb.tif "$t/zstd.tif"
tiffcp -c lzma rgb.tif "$t/lzma.tif"
convert opaque.png -colorspace Lab -depth 8 "$t/lab.tif"
convert src.png -depth 16 -compress zip "$t/rgba16.tif"
convert opaque.png -colorspace gray -depth 4 -compress none gray4.tif
tiffcp -f lsb2msb gray4.tif "$t/fill2.tif"
convert opaque.png -colorspace gray -depth 8 -define quantum:polarity=min-is-white "$t/miniswhite.tif"
convert opaque.png -colors 5 -type palette -depth 4 "$t/palette4.tif"
convert opaque.png -colorspace CMYK -depth 16 -compress lzw "$t/cmyk16.tif"
