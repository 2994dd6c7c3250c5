# Checks the built Windows module as a host's LoadLibrary and GetProcAddress see it, as
# check_module_symbols.cmake does for the Linux module:
# - the file is a PE32 image for i386 and a DLL, whose export table names the DLL itself;
# - the export table holds exactly the names that EXPORTS lists as global, undecorated
#   (no leading underscore, no @ and argument size), so GetProcAddress finds them by
#   their plain names;
# - the module and the class library import only from system DLLs that every Windows has
#   and from the DLLs shipped beside them (SHIPPED_DLLS, comma-separated).
# Usage: cmake -DMODULE=<asciidrv.dll> -DCLASS_LIBRARY=<classlib.dll> -DOBJDUMP=<objdump>
#              -DEXPORTS=<exports.map> -DSHIPPED_DLLS=<a.dll,b.dll> -P <this file>
foreach(variable MODULE CLASS_LIBRARY OBJDUMP EXPORTS SHIPPED_DLLS)
  if(NOT ${variable})
    message(FATAL_ERROR "check_module_exports_windows: ${variable} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/export_names.cmake)
asciidrv_export_names(${EXPORTS} expected)
string(REPLACE "," ";" shipped "${SHIPPED_DLLS}")
set(system_dlls KERNEL32.dll msvcrt.dll)

# objdump -p <file>: the PE headers, the import and the export tables.
function(read_headers file variable)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "check_module_exports_windows: ${OBJDUMP} failed on ${file}")
  endif()
  set(${variable} "${headers}" PARENT_SCOPE)
endfunction()

set(faults "")

read_headers(${MODULE} module_headers)
get_filename_component(module_name ${MODULE} NAME)
if(NOT module_headers MATCHES "file format pei-i386")
  list(APPEND faults "not a PE image for i386")
endif()
if(NOT module_headers MATCHES "Magic[ \t]+010b[ \t]+\\(PE32\\)")
  list(APPEND faults "not PE32 (Magic 010b)")
endif()
if(module_headers MATCHES "\nCharacteristics (0x[0-9a-fA-F]+)")
  math(EXPR dll_flag "${CMAKE_MATCH_1} & 0x2000")  # IMAGE_FILE_DLL
  if(dll_flag EQUAL 0)
    list(APPEND faults "not a DLL (Characteristics ${CMAKE_MATCH_1})")
  endif()
else()
  list(APPEND faults "no Characteristics in the header")
endif()
if(NOT module_headers MATCHES "\nName[ \t]+[0-9a-fA-F]+ ${module_name}\n")
  list(APPEND faults "the export table does not name ${module_name}")
endif()

# The names of the export table: the lines "\t[   n] Name" after "[Ordinal/Name Pointer] Table".
set(exported "")
string(FIND "${module_headers}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  list(APPEND faults "no export table")
else()
  string(SUBSTRING "${module_headers}" ${at} -1 name_table)
  string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" rows "${name_table}")
  foreach(row ${rows})
    string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${row}")
    list(APPEND exported "${name}")
  endforeach()
endif()
set(unexpected ${exported})
list(REMOVE_ITEM unexpected ${expected})
set(missing ${expected})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
if(unexpected)
  list(JOIN unexpected " " unexpected)
  list(APPEND faults "exported but not listed (or decorated): ${unexpected}")
endif()
if(missing)
  list(JOIN missing " " missing)
  list(APPEND faults "exports missing: ${missing}")
endif()

# Imports of the module and of the class library.
read_headers(${CLASS_LIBRARY} class_library_headers)
foreach(headers module_headers class_library_headers)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${${headers}}")
  foreach(import ${imports})
    string(REPLACE "DLL Name: " "" dll "${import}")
    list(FIND shipped ${dll} shipped_at)
    list(FIND system_dlls ${dll} system_at)
    if(shipped_at EQUAL -1 AND system_at EQUAL -1)
      list(APPEND faults "${headers}: imports ${dll}, neither a system DLL nor shipped")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " report)
  message(FATAL_ERROR "check_module_exports_windows: ${MODULE}\n  ${report}")
endif()
message(STATUS "check_module_exports_windows: ${module_name} exports exactly: ${expected}")
