# Checks the installed manual pages: `man -l` renders each without a warning from the
# formatter, and the page holds what the program's --help says (its options) and the
# SEE ALSO section that docs/man/<program>.h2m adds.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DMAN=... -P check_manual_pages.cmake
foreach(variable BUILD_DIR PREFIX MAN)
  if(NOT ${variable})
    message(FATAL_ERROR "check_manual_pages: ${variable} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/fresh_install.cmake)
install_into_fresh_prefix(${BUILD_DIR} ${PREFIX})

# page, then texts its rendering must hold
set(pollhost_expected "pollhost - poll serial instruments" "--channels FILE" "--json"
                      "dump FILE" "SEE ALSO" "instrument-sim(1)")
set(instrument-sim_expected "instrument-sim - simulated serial instruments" "--pty"
                            "--fault LIST" "Built-in instruments" "SEE ALSO" "pollhost(1)")
foreach(program pollhost instrument-sim)
  set(page ${PREFIX}/share/man/man1/${program}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "not installed: share/man/man1/${program}.1")
  endif()
  # A fixed width and no hyphenation, so that the texts looked for are not broken apart.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=200 MAN_KEEP_FORMATTING=
                          MANROFFOPT=-rHY=0 LC_ALL=C.UTF-8
                          ${MAN} --warnings=w -E UTF-8 -l ${page}
                  RESULT_VARIABLE status OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man -l ${program}.1 (status ${status}) warns:\n${warnings}")
  endif()
  # Plain text: drop overstrikes, should man have made any.
  string(REGEX REPLACE ".\b" "" rendered "${rendered}")
  foreach(text ${${program}_expected})
    string(FIND "${rendered}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${program}.1 does not show \"${text}\":\n${rendered}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
