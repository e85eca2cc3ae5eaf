#!/bin/sh
# Installs what is missing, builds the host and the plug-in, and converts the
# sample JPEG files into one XPS document, printing its path.
set -eu
cd "$(dirname "$0")"
tools/setup.sh
TARGETS=xpshost tools/build.sh  # xpshost depends on the plug-in
mkdir -p out
build/xpshost convert out/samples.xps samples/*.jpg
echo "$(pwd)/out/samples.xps"
