# The build tree's programs and libraries search no empty or relative directory for the
# libraries they load (runpath_rules.cmake); REQUIRED names files that must be among those
# checked, so that the check cannot pass on an empty or moved directory.
#   cmake -DREADELF=<readelf> -DDIRECTORY=<build>/bin -DREQUIRED=<file;...>
#         -P check_build_runpaths.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable READELF DIRECTORY REQUIRED)
  if(NOT ${variable})
    message(FATAL_ERROR "check_build_runpaths: ${variable} is not set")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/runpath_rules.cmake)
check_runpaths(${READELF} ${DIRECTORY})
foreach(file ${REQUIRED})
  if(NOT file IN_LIST CHECKED_ELF_FILES)
    message(FATAL_ERROR "not among the ELF files checked: ${file}")
  endif()
endforeach()
list(LENGTH CHECKED_ELF_FILES count)
message(STATUS "${count} programs and libraries checked")
