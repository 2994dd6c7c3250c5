# Checks `cmake --install` into a fresh prefix as a host developer meets it:
# - the programs, the module, the class library under its versioned name, the package
#   files, the public headers and the documentation in place, and nothing of the old or
#   private layout;
# - the class library's soname is libclasslib.so.1, and that is the name the module and
#   the programs ask for; in the 32-bit product build (EXPORTS_1 given) it still exports
#   every name that version exported (classlib_exports_1.txt), each with the symbol version
#   CLASSLIB_1, and that version holds no other name;
# - the runpaths: pollhost's $ORIGIN/../lib and the module's $ORIGIN, no entry anywhere
#   empty or relative;
# - every public header compiles on its own with -I PREFIX/include and nothing else, and
#   asciidrv/host.h also as strict C89;
# - the installed pollhost runs its demo with the installed module, found by default
#   (nothing beside it in bin/, so it must look in ../lib), and instrument-sim runs.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DCXX=... -DCC=... -DHOST_FLAGS=... -DREADELF=...
#         -DMAN_PAGES=ON|OFF [-DEXPORTS_1=classlib_exports_1.txt] -P check_install_layout.cmake
foreach(variable BUILD_DIR PREFIX CXX CC READELF)
  if(NOT ${variable})
    message(FATAL_ERROR "check_install_layout: ${variable} is not set")
  endif()
endforeach()
separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")

include(${CMAKE_CURRENT_LIST_DIR}/fresh_install.cmake)
install_into_fresh_prefix(${BUILD_DIR} ${PREFIX})

set(public_headers
    asciidrv/asciidrv.h asciidrv/host.h asciidrv/classlib/host_c_api.h
    asciidrv/classlib/allocator.h asciidrv/classlib/archive.h asciidrv/classlib/arrays.h
    asciidrv/classlib/classlib_api.h asciidrv/classlib/cstring.h
    asciidrv/classlib/exceptions.h asciidrv/classlib/extension_module.h
    asciidrv/classlib/object.h
    asciidrv/dataobjects/block_data.h asciidrv/dataobjects/broadcastable.h
    asciidrv/dataobjects/raw_data.h)
set(expected
    bin/pollhost bin/instrument-sim
    lib/libasciidrv.so lib/libclasslib.so lib/libclasslib.so.1
    lib/cmake/asciidrv/asciidrvConfig.cmake lib/cmake/asciidrv/asciidrvConfigVersion.cmake
    lib/cmake/asciidrv/asciidrvTargets.cmake lib/pkgconfig/asciidrv.pc
    share/doc/asciidrv/README.md share/doc/asciidrv/docs/host-integration.md
    share/doc/asciidrv/docs/pollhost.md share/doc/asciidrv/docs/instrument-sim.md
    share/doc/asciidrv/examples/minimal_host.cpp share/doc/asciidrv/examples/c_host.c
    share/doc/asciidrv/examples/CMakeLists.txt)
foreach(header ${public_headers})
  list(APPEND expected include/${header})
endforeach()
if(MAN_PAGES)
  list(APPEND expected share/man/man1/pollhost.1 share/man/man1/instrument-sim.1)
endif()
foreach(installed ${expected})
  if(NOT EXISTS ${PREFIX}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
# Libraries belong in lib/; the source tree's own header paths and the class library's
# test helpers are no part of the SDK.
foreach(pattern bin/*.so* include/asciidrv/driver include/asciidrv/platform
                include/asciidrv/classlib/allocation_watch.h
                include/asciidrv/classlib/raised_exception.h
                include/asciidrv/dataobjects/data_object_support.h)
  file(GLOB found ${PREFIX}/${pattern})
  if(found)
    message(FATAL_ERROR "installed, but no part of the installed tree: ${found}")
  endif()
endforeach()

# Sonames: the class library's carries its interface version; its users record that name.
execute_process(COMMAND ${READELF} -d ${PREFIX}/lib/libclasslib.so.1 OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libclasslib\\.so\\.1\\]")
  message(FATAL_ERROR "libclasslib.so.1 does not carry the soname libclasslib.so.1:\n${dynamic}")
endif()
foreach(user lib/libasciidrv.so bin/pollhost)
  execute_process(COMMAND ${READELF} -d ${PREFIX}/${user} OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libclasslib\\.so\\.1\\]")
    message(FATAL_ERROR "${user} does not ask for libclasslib.so.1:\n${dynamic}")
  endif()
endforeach()

# The installed programs and libraries search only where they lie: pollhost ../lib, the
# module its own directory; no entry is empty or relative.
include(${CMAKE_CURRENT_LIST_DIR}/../runpaths/runpath_rules.cmake)
check_runpaths(${READELF} ${PREFIX}/bin ${PREFIX}/lib)
foreach(user_and_runpath "bin/pollhost|\\$ORIGIN/\\.\\./lib" "lib/libasciidrv.so|\\$ORIGIN")
  string(REPLACE "|" ";" user_and_runpath "${user_and_runpath}")
  list(GET user_and_runpath 0 user)
  list(GET user_and_runpath 1 runpath)
  execute_process(COMMAND ${READELF} -d ${PREFIX}/${user} OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "\\(RUNPATH\\)[^\n]*\\[${runpath}\\]")
    message(FATAL_ERROR "${user} does not have the installed runpath:\n${dynamic}")
  endif()
endforeach()

# What programs built against the first version of the class library call is still there,
# and is the first version node (CLASSLIB_1) of its symbol versions, name for name.
if(EXPORTS_1)
  execute_process(COMMAND ${READELF} --dyn-syms -W ${PREFIX}/lib/libclasslib.so.1
                  OUTPUT_VARIABLE symbols)
  file(STRINGS ${EXPORTS_1} names REGEX "^[^#]")
  foreach(name ${names})
    # A defined symbol has a section index, an undefined one UND, before its name.
    if(NOT symbols MATCHES " [0-9]+ ${name}(@[^\n]*)?\n")
      message(FATAL_ERROR "libclasslib.so.1 no longer exports ${name}")
    endif()
    if(NOT symbols MATCHES " [0-9]+ ${name}@@CLASSLIB_1\n")
      message(FATAL_ERROR "libclasslib.so.1 exports ${name} without the version CLASSLIB_1")
    endif()
  endforeach()
  string(REGEX MATCHALL " [^ \n]+@@CLASSLIB_1\n" first_node "${symbols}")
  foreach(entry ${first_node})
    string(REGEX REPLACE "^ ([^@]+)@@CLASSLIB_1\n$" "\\1" name "${entry}")
    list(FIND names ${name} at)
    if(at EQUAL -1)
      message(FATAL_ERROR "libclasslib.so.1 adds ${name} to its first version CLASSLIB_1; "
                          "a later addition belongs in a node of its own")
    endif()
  endforeach()
endif()

# Every public header on its own, one translation unit each, with the SDK's root alone.
set(units "")
foreach(header ${public_headers})
  string(MAKE_C_IDENTIFIER ${header} unit)
  file(WRITE ${PREFIX}/header_check/${unit}.cpp "#include <${header}>\n")
  list(APPEND units ${PREFIX}/header_check/${unit}.cpp)
endforeach()
execute_process(COMMAND ${CXX} ${host_flags} -std=c++17 -Wall -Wextra -Werror -fsyntax-only
                        -I${PREFIX}/include ${units}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed headers do not compile on their own:\n${output}")
endif()
file(WRITE ${PREFIX}/header_check/host_c89.c "#include <asciidrv/host.h>\n")
execute_process(COMMAND ${CC} ${host_flags} -std=c89 -pedantic-errors -Wall -Wextra -Werror
                        -fsyntax-only -I${PREFIX}/include ${PREFIX}/header_check/host_c89.c
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "asciidrv/host.h does not compile as C89:\n${output}")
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
