#!/bin/sh
# Installs what is missing, builds the command toxps and everything else
# `cmake --install build` copies (not the tests), and converts the sample JPEG
# files into one XPS document with it, printing its path.
set -eu
cd "$(dirname "$0")"
tools/setup.sh
TARGETS=installable tools/build.sh
mkdir -p out
build/toxps -q -o out/samples.xps samples/*.jpg
echo "$(pwd)/out/samples.xps"
