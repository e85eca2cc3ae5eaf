#!/bin/sh
# Installs what is missing, builds, and converts the sample JPEG files into one
# XPS document, printing its path.
set -eu
cd "$(dirname "$0")"
tools/setup.sh
tools/build.sh
mkdir -p out
build/xpshost convert out/samples.xps samples/*.jpg
echo "$(pwd)/out/samples.xps"
