# Checks `cmake --install` into a fresh prefix: the programs, the module, the class library
# and the host headers in place, and the installed pollhost running with the installed
# module, found by default (nothing beside it in bin/, so it must look in ../lib).
#   cmake -DBUILD_DIR=... -DPREFIX=... -DCXX=... -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

foreach(installed
    bin/pollhost bin/instrument-sim lib/libasciidrv.so lib/libclasslib.so
    include/asciidrv/driver/asciidrv.h
    include/asciidrv/platform/classlib/cstring.h
    include/asciidrv/platform/classlib/object.h
    include/asciidrv/platform/classlib/archive.h
    include/asciidrv/dataobjects/raw_data.h)
  if(NOT EXISTS ${PREFIX}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
file(GLOB beside_programs ${PREFIX}/bin/*.so)
if(beside_programs)
  message(FATAL_ERROR "libraries in bin/: ${beside_programs}")
endif()

# A host compiles against the installed headers alone.
if(CXX)
  file(WRITE ${PREFIX}/host_check.cpp
       "#include \"driver/asciidrv.h\"\n#include \"dataobjects/raw_data.h\"\n"
       "#include \"platform/classlib/archive.h\"\nint main() { return 0; }\n")
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -I${PREFIX}/include/asciidrv
                          ${PREFIX}/host_check.cpp
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the installed headers do not compile on their own:\n${output}")
  endif()
endif()

execute_process(COMMAND ${PREFIX}/bin/pollhost --json --cycles 1 --interval 0
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors
                TIMEOUT 60)
if(NOT status EQUAL 0 OR NOT output MATCHES "\"event\":\"data\"")
  message(FATAL_ERROR "the installed pollhost did not run its demo (${status}):\n${output}${errors}")
endif()
execute_process(COMMAND ${PREFIX}/bin/instrument-sim --help
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed instrument-sim does not run (${status}):\n${errors}")
endif()
file(REMOVE_RECURSE ${PREFIX})
