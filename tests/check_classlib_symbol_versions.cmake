# Checks the class library's dynamic symbol table against its code:
# - every symbol that its object files define with default visibility (what CLASSLIB_API
#   marks, and what the compiler adds for it) is exported: a name that no node of the
#   version script lists would silently turn local;
# - every exported symbol carries a version of the script (CLASSLIB_...).
# Usage: cmake -DLIBRARY=<libclasslib.so> -DREADELF=<readelf> -DOBJECTS=<a.o|b.o|...>
#              -P check_classlib_symbol_versions.cmake
foreach(variable LIBRARY READELF OBJECTS)
  if(NOT ${variable})
    message(FATAL_ERROR "check_classlib_symbol_versions: ${variable} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" objects "${OBJECTS}")

# readelf_defined(<file> <table option> <variable>): the names (with "@@version" or
# "@version" where the table gives one) of the GLOBAL or WEAK symbols of default
# visibility that <file> defines, from readelf's --dyn-syms or --syms table, whose lines
# are "Num: Value Size Type Bind Vis Ndx Name".
function(readelf_defined file table_option variable)
  execute_process(COMMAND ${READELF} -W ${table_option} ${file}
                  OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "check_classlib_symbol_versions: ${READELF} failed on ${file}")
  endif()
  set(result "")
  string(REPLACE "\n" ";" lines "${table}")
  foreach(line ${lines})
    if(NOT line MATCHES "^ *[0-9]+: +[0-9a-fA-F]+ +[0-9]+ +([A-Z_]+) +(GLOBAL|WEAK) +DEFAULT +([A-Z0-9_]+) +([^ ]+)")
      continue()
    endif()
    if(CMAKE_MATCH_3 STREQUAL "UND")
      continue()
    endif()
    list(APPEND result "${CMAKE_MATCH_4}")
  endforeach()
  set(${variable} ${result} PARENT_SCOPE)
endfunction()

readelf_defined(${LIBRARY} --dyn-syms exported_entries)
set(exported "")
set(unversioned "")
foreach(entry ${exported_entries})
  if(entry MATCHES "^([^@]+)@@?(CLASSLIB_[0-9.]+)$")
    list(APPEND exported ${CMAKE_MATCH_1})
  elseif(entry MATCHES "^CLASSLIB_[0-9.]+$")
    # the version nodes' own marker symbols
  else()
    list(APPEND unversioned ${entry})
  endif()
endforeach()

set(left_local "")
foreach(object ${objects})
  readelf_defined(${object} --syms names)
  foreach(name ${names})
    list(FIND exported ${name} at)
    if(at EQUAL -1)
      list(APPEND left_local ${name})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES left_local)

if(unversioned OR left_local)
  message(FATAL_ERROR "check_classlib_symbol_versions: ${LIBRARY}\n"
                      "  exported without a version: ${unversioned}\n"
                      "  marked for export but local (no node lists them): ${left_local}")
endif()
list(LENGTH exported count)
message(STATUS "check_classlib_symbol_versions: ${count} names exported, each with its version")
