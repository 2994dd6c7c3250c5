# Checks the built module as a host's loader sees it:
# - the dynamic symbol table defines exactly the names that EXPORTS lists as global, plus
#   at most the linker's own markers;
# - with EXPECT_ELF32_I386 on, the file is a 32-bit i386 shared object.
# Usage: cmake -DMODULE=<file> -DREADELF=<readelf> -DEXPORTS=<exports.map>
#              [-DEXPECT_ELF32_I386=ON] -P check_module_symbols.cmake
foreach(variable MODULE READELF EXPORTS)
  if(NOT ${variable})
    message(FATAL_ERROR "check_module_symbols: ${variable} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/export_names.cmake)
asciidrv_export_names(${EXPORTS} expected)

execute_process(COMMAND ${READELF} -W --dyn-syms ${MODULE}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check_module_symbols: ${READELF} failed on ${MODULE}")
endif()

# Lines: "Num: Value Size Type Bind Vis Ndx Name"; a symbol is defined unless Ndx is UND.
set(linker_markers _init _fini _edata _end __bss_start)
set(defined "")
set(unexpected "")
string(REPLACE "\n" ";" lines "${table}")
foreach(line ${lines})
  if(NOT line MATCHES "^ *[0-9]+: +[0-9a-fA-F]+ +[0-9]+ +([A-Z_]+) +([A-Z_]+) +([A-Z_]+) +([A-Z0-9_]+) *(.*)$")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  set(index ${CMAKE_MATCH_4})
  set(name "${CMAKE_MATCH_5}")
  string(REGEX REPLACE "@.*$" "" name "${name}")
  if(index STREQUAL "UND" OR name STREQUAL "" OR type STREQUAL "SECTION")
    continue()
  endif()
  list(APPEND defined ${name})
  list(FIND expected ${name} at)
  list(FIND linker_markers ${name} marker_at)
  if(at EQUAL -1 AND marker_at EQUAL -1)
    list(APPEND unexpected ${name})
  endif()
endforeach()

set(missing "")
foreach(name ${expected})
  list(FIND defined ${name} at)
  if(at EQUAL -1)
    list(APPEND missing ${name})
  endif()
endforeach()

if(unexpected OR missing)
  message(FATAL_ERROR "check_module_symbols: ${MODULE}\n"
                      "  defined but not exported: ${unexpected}\n"
                      "  exports missing: ${missing}")
endif()

if(EXPECT_ELF32_I386)
  execute_process(COMMAND ${READELF} -h ${MODULE} OUTPUT_VARIABLE header RESULT_VARIABLE status)
  if(NOT status EQUAL 0
     OR NOT header MATCHES "Class: +ELF32"
     OR NOT header MATCHES "Machine: +Intel 80386"
     OR NOT header MATCHES "Type: +DYN")
    message(FATAL_ERROR "check_module_symbols: ${MODULE} is not an ELF32 i386 shared object:\n"
                        "${header}")
  endif()
endif()
message(STATUS "check_module_symbols: ${MODULE} defines exactly: ${expected}")
