# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DTOXPS_WIN_DEPS=<prefix> ...
# TOXPS_WIN_DEPS is the prefix that tools/windows/build-deps.sh fills
# (build-win/deps by default); its packages are searched before the
# compiler's own sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TOXPS_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TOXPS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOXPS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOXPS_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

if(NOT TOXPS_WIN_DEPS)
  get_filename_component(TOXPS_WIN_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-win/deps" ABSOLUTE)
endif()
# Try-compile projects run this file again without the cache: pass it on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOXPS_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH ${TOXPS_WIN_DEPS} /usr/${TOXPS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib's static archive for every find_package(ZLIB) (libpng's included): no
# zlib1.dll beside the binaries.
set(ZLIB_INCLUDE_DIR /usr/${TOXPS_MINGW_TRIPLE}/include CACHE PATH "")
set(ZLIB_LIBRARY /usr/${TOXPS_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "")

# pkg-config must see the cross packages only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${TOXPS_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The runtime of gcc and libstdc++ goes into each binary, so that a DLL or EXE
# needs nothing beyond the system's own DLLs (and lua51.dll).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Tests and try-runs of the cross build go through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/windows/wine-run.sh")
