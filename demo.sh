#!/bin/sh
# Installs what is missing, builds the command toxps (and the plug-in and its
# host), and converts the sample JPEG files into one XPS document with it,
# printing its path.
set -eu
cd "$(dirname "$0")"
tools/setup.sh
TARGETS="toxps_command xpshost" tools/build.sh  # xpshost depends on the plug-in
mkdir -p out
build/toxps -q -o out/samples.xps samples/*.jpg
echo "$(pwd)/out/samples.xps"
