# Test environment of the sanitizer build (TOXPS_SANITIZE=ON).
# Every test stops at the first report (unless ASAN_OPTIONS or UBSAN_OPTIONS
# are already set). The stock interpreters that the end-to-end tests run are
# not instrumented, yet load the instrumented plug-in, whose runtime must come
# first in the process: the tests find wrappers of them first on PATH that
# preload it. The wrappers also keep the runtime off __tls_get_addr: it takes
# the glibc 2.36 block of the plug-in's thread_local error, once that is set,
# for an older layout, and the leak check's tracer then crashes on a range
# that is not mapped (under luajit every time). That block holds no pointers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(runtime libasan.so)
else()
  set(runtime libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
  OUTPUT_VARIABLE TOXPS_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${TOXPS_ASAN_RUNTIME}")
  message(FATAL_ERROR "no shared AddressSanitizer runtime (${runtime}) for ${CMAKE_CXX_COMPILER}")
endif()

set(wrappers ${CMAKE_BINARY_DIR}/sanitizer-bin)
foreach(interpreter lua5.1 luajit)
  find_program(TOXPS_${interpreter} ${interpreter})
  if(TOXPS_${interpreter})
    set(script ${CMAKE_BINARY_DIR}/CMakeFiles/sanitizer-wrappers/${interpreter})
    file(WRITE ${script} "#!/bin/sh\n"
      "export ASAN_OPTIONS=\"\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}intercept_tls_get_addr=0\"\n"
      "LD_PRELOAD=\"${TOXPS_ASAN_RUNTIME}\${LD_PRELOAD:+ \$LD_PRELOAD}\" exec ${TOXPS_${interpreter}} \"\$@\"\n")
    file(COPY ${script} DESTINATION ${wrappers}
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

set(stop "halt_on_error=1:abort_on_error=1")
# The runtime's watch on __tls_get_addr guesses a block's extent from where
# the heap happened to put it (glibc 2.36 here); a wrong guess sends the leak
# checker into unmapped memory at exit. The thread-local variables of the
# modules loaded at run time (the plug-in's, the bitmap module's) hold no
# pointers, so the leak checker loses nothing without it.
set(tls "intercept_tls_get_addr=0")
file(WRITE ${CMAKE_BINARY_DIR}/sanitizer_environment.cmake
  "if(NOT DEFINED ENV{ASAN_OPTIONS})\n"
  "  set(ENV{ASAN_OPTIONS} \"${stop}:detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1:${tls}\")\n"
  "endif()\n"
  "if(NOT DEFINED ENV{UBSAN_OPTIONS})\n"
  "  set(ENV{UBSAN_OPTIONS} \"${stop}:print_stacktrace=1\")\n"
  "endif()\n"
  "set(ENV{PATH} \"${wrappers}:\$ENV{PATH}\")\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_BINARY_DIR}/sanitizer_environment.cmake)
