# asciidrv_export_names(<exports.map> <variable>): the names the version script lists
# between "global:" and "local:", the module's exports. The one list of them: the Linux
# link uses the script itself, the Windows link a definition file made from it, and the
# checks of the built module compare against it. Usable in script mode too.
function(asciidrv_export_names map_file variable)
  file(READ ${map_file} map)
  string(REGEX MATCH "global:([^}]*)local:" globals "${map}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*;" names "${CMAKE_MATCH_1}")
  set(result "")
  foreach(name ${names})
    string(REPLACE ";" "" name "${name}")
    list(APPEND result ${name})
  endforeach()
  if(NOT result)
    message(FATAL_ERROR "asciidrv_export_names: no exports found in ${map_file}")
  endif()
  set(${variable} ${result} PARENT_SCOPE)
endfunction()
