# The include rule of host/, checked by the test host_include_rule (cmake -P, so that it
# needs nothing but CMake): every #include "host/..." of a file under host/ must point
# one way, from the program down to base/:
#
#   program (main.cpp, command_line.*)   may include every room
#   config/                              base/
#   commissioning/                       the core, module/, ports/, outputs/ (and its sinks), base/
#   the core (host/*)                    module/, ports/, outputs/ (and its sinks), base/
#   outputs/<sink>/                      outputs/ (the files at its top), base/
#   outputs/ (its top)                   base/; the output table (output_table.*) also the sinks
#   module/                              ports/, base/
#   ports/                               base/
#   base/                                nothing of host/
#   testing/                             module/, ports/, outputs/ (and its sinks), base/
#
# A test (*_test.cpp) may include what its room may, and host/testing/; the tests at the
# top of outputs/, which check every output against the one contract, may include the
# sinks too. So: nothing includes commissioning but the program, no sink includes
# another or the core, and the rooms below the core never reach up.
#
# Usage: cmake -DHOST_DIR=<host/> -P include_rule.cmake; every breach is printed with
# its file and line, and the check fails.

cmake_minimum_required(VERSION 3.16)

if(NOT HOST_DIR)
  message(FATAL_ERROR "include_rule.cmake: HOST_DIR is not set")
endif()

# The room of a path below host/ ("main.cpp", "outputs/mqtt/mqtt_output.h", ...).
function(room_of path out)
  if(path MATCHES "^(main\\.cpp|command_line\\.h|command_line\\.cpp|command_line(_config)?_test\\.cpp)$")
    set(${out} program PARENT_SCOPE)
  elseif(path MATCHES "^outputs/([^/]+)/")
    set(${out} "sink" PARENT_SCOPE)
  elseif(path MATCHES "^([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} core PARENT_SCOPE)
  endif()
endfunction()

# The sink room of a path ("mqtt" for outputs/mqtt/...), empty for any other.
function(sink_of path out)
  if(path MATCHES "^outputs/([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(allowed_program program commissioning config core module ports outputs sink base testing)
set(allowed_config config base)
set(allowed_commissioning commissioning core module ports outputs sink base)
set(allowed_core core module ports outputs sink base)
set(allowed_sink outputs sink base)
set(allowed_outputs outputs base)
set(allowed_module module ports base)
set(allowed_ports ports base)
set(allowed_base base)
set(allowed_testing testing module ports outputs sink base)

file(GLOB_RECURSE sources RELATIVE "${HOST_DIR}" "${HOST_DIR}/*.h" "${HOST_DIR}/*.cpp")
set(breaches 0)
foreach(source IN LISTS sources)
  room_of("${source}" from)
  sink_of("${source}" fromSink)
  set(allowed ${allowed_${from}})
  if(source MATCHES "^outputs/output_table\\.")
    list(APPEND allowed sink)
  endif()
  set(test OFF)
  if(source MATCHES "_test\\.cpp$")
    set(test ON)
    list(APPEND allowed testing)
    if(from STREQUAL "outputs")
      list(APPEND allowed sink)
    endif()
  endif()
  file(STRINGS "${HOST_DIR}/${source}" includes REGEX "^#include \"host/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"host/([^\"]+)\".*" "\\1" target "${line}")
    room_of("${target}" to)
    sink_of("${target}" toSink)
    set(ok OFF)
    if(to IN_LIST allowed)
      set(ok ON)
    endif()
    # A sink's own files, yes; another sink's, never (tests of the outputs' top aside).
    if(ok AND from STREQUAL "sink" AND to STREQUAL "sink" AND NOT fromSink STREQUAL toSink)
      set(ok OFF)
    endif()
    if(NOT ok)
      message("host/${source}: ${from} includes ${to}: host/${target}")
      math(EXPR breaches "${breaches} + 1")
    endif()
  endforeach()
endforeach()

if(breaches GREATER 0)
  message(FATAL_ERROR "${breaches} includes break the include rule of host/ (see host/include_rule.cmake)")
endif()
list(LENGTH sources count)
message("host/: the includes of ${count} files point one way")
