-- luarocks make: builds require "toxps" (and require "toxps.bitmap") with
-- the project's CMake build and installs the two modules into the rocks
-- tree; nothing else of the project is built or installed. Needs what
-- tools/setup.sh installs (CMake, Ninja, the libraries' -dev packages).
rockspec_format = "3.0"
package = "toxps"
version = "0.1.0-1"
source = {
  url = "git+file://.",  -- luarocks make builds the tree it is run in
}
description = {
  summary = "Pictures (JPEG, PNG, TIFF and others) into one XPS document",
  detailed = [[
toxps.write(destination, pictures, options) writes one XPS document with a
page per picture, each picture's bytes embedded unchanged; the options are
those of the toxps command that shape the document (pagesize, margin, fit,
layout, title, threads, ...) and a progress function.]],
}
dependencies = {
  "lua >= 5.1, < 5.2",
}
build = {
  type = "command",
  build_command = [[
cmake -S . -B build.luarocks -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOXPS_TESTS=OFF \
  -DTOXPS_PYTHON=OFF "-DTOXPS_LUA_MODULE_DIR=$(LIBDIR)" &&
cmake --build build.luarocks --target lua_module bitmap_module]],
  install_command = [[cmake --install build.luarocks --component lua]],
}
