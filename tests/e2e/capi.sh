#!/bin/sh
# The C99 check program's document equals the command's for the same options.
#   capi.sh CAPI_CHECK TOXPS SAMPLES_DIR   (SOURCE_DATE_EPOCH set; TOXPS_CHECK_WRAPPER,
#   such as valgrind and its options, runs the check program)
set -eu
check=$1 toxps=$2 samples=$3
work=$(mktemp -d /tmp/toxps-capi-XXXXXX)
trap 'rm -rf "$work"' EXIT
# A TIFF of two pages as the second picture, from a 2x2 gray picture at 96 dpi.
printf 'P5\n2 2\n255\n\000\100\200\377' > "$work/gray.pgm"
ppm2tiff -R 96 "$work/gray.pgm" "$work/gray.tif"
tiffcp "$work/gray.tif" "$work/gray.tif" "$work/two.tif"
head -c 40 "$work/gray.tif" > "$work/cut.tif"
set -- "$samples"/*.jpg
first=$1
head -c 100 "$first" > "$work/cut.jpg"
shift
${TOXPS_CHECK_WRAPPER:-} "$check" "$work" "$first" "$work/two.tif" "$@"
"$toxps" --pagesize Letter-landscape --margin 5mm --auto-orient --title "C API" --threads 2 \
  -o "$work/cli.xps" "$first" "$work/two.tif" "$@"
cmp "$work/c.xps" "$work/cli.xps" || { echo "capi: the documents differ"; exit 1; }
cmp "$work/c-stream.xps" "$work/cli.xps" || { echo "capi: the streamed document differs"; exit 1; }
echo "capi: ok"
