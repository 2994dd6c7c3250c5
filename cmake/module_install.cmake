# The install of the module and what a host needs beside it, for builds without the
# reference host (whose install rules, in host/, cover the same files on Linux):
#   Linux:   P/lib/libasciidrv.so, P/lib/libclasslib.so;
#   Windows: P/bin/asciidrv.dll, P/bin/classlib.dll, the runtime DLLs beside them
#            (windows_runtime.cmake), P/lib/classlib.dll.a for linking a host;
# and under P/include/asciidrv/ the headers a host needs, with their paths in this tree.
include(GNUInstallDirs)
foreach(library asciidrv classlib)
  if(TARGET ${library})
    install(TARGETS ${library}
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()
if(TARGET asciidrv AND NOT WIN32)
  set_target_properties(asciidrv PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
set(host_header_root ${CMAKE_INSTALL_INCLUDEDIR}/asciidrv)
file(GLOB classlib_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/classlib/*.h)
file(GLOB dataobjects_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/dataobjects/*.h)
install(FILES ${PROJECT_SOURCE_DIR}/driver/asciidrv.h DESTINATION ${host_header_root}/driver)
install(FILES ${classlib_headers} DESTINATION ${host_header_root}/platform/classlib)
install(FILES ${dataobjects_headers} DESTINATION ${host_header_root}/dataobjects)
