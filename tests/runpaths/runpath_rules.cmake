# check_runpaths(<readelf> <directory...>): every ELF program and library directly in the
# directories has a runpath (and old-style rpath) whose every entry is an absolute path or
# starts at $ORIGIN. An empty entry means the current directory to the loader, and a
# relative one a directory below it: either lets a library planted where someone runs the
# program be loaded into it. Stops with the offending files and entries; returns the
# files it checked in CHECKED_ELF_FILES.
function(check_runpaths readelf)
  set(checked "")
  set(faults "")
  foreach(directory ${ARGN})
    file(GLOB candidates LIST_DIRECTORIES false ${directory}/*)
    foreach(candidate ${candidates})
      if(IS_SYMLINK ${candidate})
        continue()  # its target is in the same directory and checked there
      endif()
      file(READ ${candidate} magic LIMIT 4 HEX)
      if(NOT magic STREQUAL "7f454c46")
        continue()
      endif()
      execute_process(COMMAND ${readelf} -d ${candidate} RESULT_VARIABLE status
                      OUTPUT_VARIABLE dynamic ERROR_VARIABLE dynamic)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "${readelf} -d ${candidate} failed:\n${dynamic}")
      endif()
      list(APPEND checked ${candidate})
      string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*\\[[^]\n]*\\]" tags "${dynamic}")
      foreach(tag ${tags})
        string(REGEX REPLACE "^.*\\[([^]]*)\\]$" "\\1" path "${tag}")
        # Split on ':' keeping empty entries (a CMake list keeps empty elements).
        string(REPLACE ":" ";" entries "${path}")
        foreach(entry IN LISTS entries)
          if(NOT entry MATCHES "^(/|\\$ORIGIN(/|$)|\\$\\{ORIGIN\\}(/|$))")
            string(APPEND faults "  ${candidate}: entry '${entry}' of [${path}]\n")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "runpath entries that are empty or relative:\n${faults}")
  endif()
  set(CHECKED_ELF_FILES ${checked} PARENT_SCOPE)
endfunction()
