# Where a decoding library's functions come from (src/pictures/codec_library.h):
# linked, or opened by its soname on the first picture that needs it. The
# libraries named in TOXPS_CODECS_OPENED are opened.

# toxps_codec_soname(<variable> <library files>): the SONAME of the shared
# library among <library files> (a link line, e.g.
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

# toxps_codec_library(<NAME> <imported target> <library files> <source>...):
# the sources that call library NAME through its table get its headers and
# TOXPS_<NAME>_SONAME; the writer's pictures library links it unless it is
# opened.
function(toxps_codec_library name target files)
  set(sources ${ARGN})
  if(name IN_LIST TOXPS_CODECS_OPENED)
    toxps_codec_soname(soname "${files}")
    foreach(property INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS)
      set_property(SOURCE ${sources} APPEND PROPERTY ${property}
        "$<TARGET_PROPERTY:${target},INTERFACE_${property}>")
    endforeach()
  else()
    target_link_libraries(toxps_pictures PRIVATE ${target})
    set(soname ${name})
  endif()
  set_property(SOURCE ${sources} APPEND PROPERTY COMPILE_DEFINITIONS TOXPS_${name}_SONAME="${soname}")
endfunction()
