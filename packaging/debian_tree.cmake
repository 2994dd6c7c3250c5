# CPack's pre-build script for the Debian package: what Debian's policy asks of the
# installed tree beyond what `cmake --install` lays out. Runs in the staging tree
# (CPACK_TEMPORARY_INSTALL_DIRECTORY) after the install, before the archive is made:
# manual pages and the changelog compressed (gzip -9n, so the package is reproducible),
# the copyright file beside the docs.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(docdir ${root}/usr/share/doc/asciidrv)
file(GLOB pages ${root}/usr/share/man/man1/*.1)
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(COPY ${CPACK_ASCIIDRV_PACKAGING_DIR}/copyright DESTINATION ${docdir})
file(COPY ${CPACK_ASCIIDRV_PACKAGING_DIR}/changelog DESTINATION ${docdir})
execute_process(COMMAND gzip -9nf ${docdir}/changelog COMMAND_ERROR_IS_FATAL ANY)
