# toxps_codec_soname(<variable> <library files>): the SONAME of the shared
# library among <library files> (pkg-config's link line, e.g.
# /usr/lib/x86_64-linux-gnu/libheif.so), what a program linked against it
# would record and what dlopen is then given: the name the system keeps for
# that library's ABI, never a path.
function(toxps_codec_soname variable files)
  foreach(file ${files})
    if(file MATCHES "\\.so(\\.|$)")
      execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dynamic
        RESULT_VARIABLE failed ERROR_QUIET)
      if(NOT failed AND dynamic MATCHES "\n *SONAME +([^ \n]+)")
        set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "no SONAME in the shared library among '${files}'")
endfunction()
