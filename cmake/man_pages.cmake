# Manual pages pollhost.1 and instrument-sim.1, made at build time by help2man from the
# programs' own --help, so that a page never says other than the program it describes.
# docs/man/<program>.h2m adds what the help does not hold: the synopsis, one line per
# form, and the sections a man user looks for (EXIT STATUS, ENVIRONMENT, FILES,
# EXAMPLES, SEE ALSO). A test reads each page as man shows it at 80 columns with every
# warning on, and fails on any warning or a missing section.
# Programs that cannot run where they are built (cross builds) get no pages.
set(man_pages_default ON)
if(CMAKE_CROSSCOMPILING OR ASCIIDRV_FUZZ)
  set(man_pages_default OFF)
endif()
option(ASCIIDRV_MAN_PAGES "Make and install the programs' manual pages (needs help2man)"
       ${man_pages_default})
if(NOT ASCIIDRV_MAN_PAGES)
  return()
endif()
find_program(HELP2MAN help2man REQUIRED)
include(GNUInstallDirs)

set(pollhost_man_name "poll serial instruments through the asciidrv driver module")
set(instrument-sim_man_name "simulated serial instruments answering the asciidrv frame protocol")
set(man_pages "")
foreach(program pollhost instrument-sim)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  set(include_file ${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m)
  # help2man reads the help through a stand-in of the same name that leaves out the help's
  # first paragraph, its usage lines: the include file's SYNOPSIS gives each form a line
  # of its own, where help2man would have made the wrapped usage lines one paragraph of
  # the DESCRIPTION.
  set(stand_in ${CMAKE_BINARY_DIR}/man/stand-in/${program})
  file(GENERATE OUTPUT ${stand_in}
       CONTENT "#!/bin/sh\n\
if [ \"$1\" = --help ]; then\n\
  \"$<TARGET_FILE:${program}>\" --help | sed '1,/^$/d'\n\
else\n\
  exec \"$<TARGET_FILE:${program}>\" \"$@\"\n\
fi\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
            --name=${${program}_man_name} --include=${include_file} --output=${page}
            ${stand_in}
    DEPENDS ${program} ${include_file} ${stand_in}
    COMMENT "Manual page ${program}.1 from ${program} --help"
    VERBATIM)
  list(APPEND man_pages ${page})
  if(NOT ASCIIDRV_FUZZ)
    add_test(NAME man_page_${program}
             COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/check_man_page.sh ${page} NAME SYNOPSIS
                     DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO")
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
