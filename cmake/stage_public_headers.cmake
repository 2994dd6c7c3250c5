# Copies the public headers into the SDK's include root, as a host sees them after
# `cmake --install`: one root, PREFIX/include, with every header under asciidrv/.
#
# In this tree the headers name each other by their paths here ("platform/classlib/
# cstring.h"); under the SDK's root those paths do not exist, so every such line is
# rewritten to the installed name (<asciidrv/classlib/cstring.h>). A public header that
# includes a header of this tree that is not public would leave a host with a broken
# include, and stops the build instead.
#   cmake -DSOURCE_DIR=<tree> -DSTAGE_DIR=<root> -DHEADER_MAP=<file> -P stage_public_headers.cmake
# HEADER_MAP holds one "<path in this tree> <path under the root>" pair per line.
foreach(variable SOURCE_DIR STAGE_DIR HEADER_MAP)
  if(NOT ${variable})
    message(FATAL_ERROR "stage_public_headers: ${variable} is not set")
  endif()
endforeach()

file(STRINGS ${HEADER_MAP} pairs)
set(sources "")
foreach(pair ${pairs})
  string(REGEX MATCH "^([^ ]+) ([^ ]+)$" matched "${pair}")
  if(NOT matched)
    message(FATAL_ERROR "stage_public_headers: malformed line in ${HEADER_MAP}: ${pair}")
  endif()
  list(APPEND sources ${CMAKE_MATCH_1})
  set(installed_name_of_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

foreach(source ${sources})
  file(READ ${SOURCE_DIR}/${source} text)
  string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
  foreach(include ${includes})
    string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" included "${include}")
    if(DEFINED installed_name_of_${included})
      string(REPLACE "${include}" "#include <${installed_name_of_${included}}>" text "${text}")
    else()
      message(FATAL_ERROR "stage_public_headers: ${source} includes \"${included}\", which "
                          "is not a public header (see the list in cmake/install.cmake)")
    endif()
  endforeach()
  file(WRITE ${STAGE_DIR}/${installed_name_of_${source}} "${text}")
endforeach()
