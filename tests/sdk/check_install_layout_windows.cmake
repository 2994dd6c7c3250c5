# Checks `cmake --install` of the Windows build into a fresh prefix, as a Windows host
# developer meets it:
# - the DLLs, pollhost.exe and the runtime DLLs in bin/, the import libraries and the
#   definition files in lib/, the headers, the package files, the documentation and the
#   examples in place, and no DLL in lib/;
# - classlib.dll still exports every name the first version of the class library exported
#   (classlib_exports_1.txt), and every export of classlib.dll is in its definition file;
# - each DLL and pollhost.exe carries a version resource of the project's version, no
#   debug information of its own and a debug link to its .debug file beside it; the
#   runtime DLLs are stripped of their debug information.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DOBJDUMP=... -DWINDRES=... -DVERSION=... -DEXPORTS_1=...
#         -P check_install_layout_windows.cmake
foreach(variable BUILD_DIR PREFIX OBJDUMP WINDRES VERSION EXPORTS_1)
  if(NOT ${variable})
    message(FATAL_ERROR "check_install_layout_windows: ${variable} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/fresh_install.cmake)
install_into_fresh_prefix(${BUILD_DIR} ${PREFIX})

set(shipped bin/asciidrv.dll bin/classlib.dll bin/pollhost.exe)
set(runtime_dlls bin/libgcc_s_dw2-1.dll bin/libstdc++-6.dll bin/libwinpthread-1.dll)
set(expected ${shipped} ${runtime_dlls}
    lib/asciidrv.dll.a lib/classlib.dll.a lib/asciidrv.def lib/classlib.def
    include/asciidrv/asciidrv.h include/asciidrv/host.h
    include/asciidrv/classlib/host_c_api.h include/asciidrv/classlib/cstring.h
    include/asciidrv/dataobjects/raw_data.h
    lib/cmake/asciidrv/asciidrvConfig.cmake lib/cmake/asciidrv/asciidrvTargets.cmake
    share/doc/asciidrv/docs/windows.md share/doc/asciidrv/docs/host-integration.md
    share/doc/asciidrv/examples/c_host.c share/doc/asciidrv/examples/minimal_host.cpp)
foreach(file ${shipped})
  list(APPEND expected ${file}.debug)
endforeach()
foreach(installed ${expected})
  if(NOT EXISTS ${PREFIX}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
file(GLOB misplaced ${PREFIX}/lib/*.dll)
if(misplaced)
  message(FATAL_ERROR "DLLs belong beside the programs in bin/: ${misplaced}")
endif()

# objdump -p FILE (PE headers, tables) or -h FILE (sections).
function(objdump option file variable)
  execute_process(COMMAND ${OBJDUMP} ${option} ${file} OUTPUT_VARIABLE output
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} ${option} failed on ${file}")
  endif()
  set(${variable} "${output}" PARENT_SCOPE)
endfunction()

# The names of classlib.dll's export table: the lines "\t[   n] Name" of the name table.
objdump(-p ${PREFIX}/bin/classlib.dll headers)
string(FIND "${headers}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "classlib.dll has no export table")
endif()
string(SUBSTRING "${headers}" ${at} -1 name_table)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" rows "${name_table}")
set(exported "")
foreach(row ${rows})
  string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exported "${name}")
endforeach()
file(STRINGS ${EXPORTS_1} names REGEX "^[^#]")
set(missing ${names})
list(REMOVE_ITEM missing ${exported})
if(missing)
  list(JOIN missing " " missing)
  message(FATAL_ERROR "classlib.dll no longer exports what the first version did: ${missing}")
endif()
file(STRINGS ${PREFIX}/lib/classlib.def def_lines REGEX "^ +[A-Za-z_]")
set(defined "")
foreach(line ${def_lines})
  string(REGEX REPLACE "^ +([A-Za-z0-9_]+).*" "\\1" name "${line}")
  list(APPEND defined ${name})
endforeach()
set(undefined ${exported})
list(REMOVE_ITEM undefined ${defined})
if(undefined)
  list(JOIN undefined " " undefined)
  message(FATAL_ERROR "classlib.def misses exports of classlib.dll: ${undefined}")
endif()

# Version resources, debug links, stripped files.
foreach(file ${shipped})
  objdump(-h ${PREFIX}/${file} sections)
  if(NOT sections MATCHES " \\.rsrc ")
    message(FATAL_ERROR "${file} has no resource section")
  endif()
  if(NOT sections MATCHES " \\.gnu_debuglink ")
    message(FATAL_ERROR "${file} has no debug link")
  endif()
  if(sections MATCHES " \\.debug_info ")
    message(FATAL_ERROR "${file} keeps its debug information; it belongs in ${file}.debug")
  endif()
  objdump(-h ${PREFIX}/${file}.debug debug_sections)
  if(NOT debug_sections MATCHES " \\.debug_info ")
    message(FATAL_ERROR "${file}.debug holds no debug information")
  endif()
  # The version resource, read back by windres: the project's version in both places.
  get_filename_component(name ${file} NAME)
  execute_process(COMMAND ${WINDRES} -i ${PREFIX}/${file} -J coff -O rc
                  OUTPUT_VARIABLE resources RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT resources MATCHES "VERSIONINFO")
    message(FATAL_ERROR "${file} has no version resource ${errors}")
  endif()
  foreach(value "\"FileVersion\", \"${VERSION}\"" "\"ProductVersion\", \"${VERSION}\""
                "\"OriginalFilename\", \"${name}\"")
    string(FIND "${resources}" "VALUE ${value}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${file}'s version resource lacks VALUE ${value}:\n${resources}")
    endif()
  endforeach()
endforeach()
foreach(file ${runtime_dlls})
  objdump(-h ${PREFIX}/${file} sections)
  if(sections MATCHES " \\.debug_")
    message(FATAL_ERROR "${file} is installed with its debug information")
  endif()
  file(SIZE ${PREFIX}/${file} size)
  if(size GREATER 8000000)
    message(FATAL_ERROR "${file} is installed unstripped (${size} bytes)")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
