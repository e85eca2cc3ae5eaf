#!/bin/sh
# The C99 check program's document equals the command's for the same options.
#   capi.sh CAPI_CHECK TOXPS SAMPLES_DIR   (SOURCE_DATE_EPOCH set; TOXPS_CHECK_WRAPPER,
#   such as valgrind and its options, runs the check program)
set -eu
check=$1 toxps=$2 samples=$3
work=$(mktemp -d /tmp/toxps-capi-XXXXXX)
trap 'rm -rf "$work"' EXIT
${TOXPS_CHECK_WRAPPER:-} "$check" "$work" "$samples"/*.jpg
"$toxps" --pagesize Letter-landscape --margin 5mm --auto-orient --title "C API" --threads 2 \
  -o "$work/cli.xps" "$samples"/*.jpg
cmp "$work/c.xps" "$work/cli.xps" || { echo "capi: the documents differ"; exit 1; }
echo "capi: ok"
