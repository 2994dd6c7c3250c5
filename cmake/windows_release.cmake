# What the Windows build ships beside its DLLs and pollhost.exe, once they are defined:
# - a version resource in asciidrv.dll, classlib.dll and pollhost.exe, from the project's
#   version (cmake/version_info.rc.in), and in pollhost.exe the manifest that makes UTF-8
#   its ANSI code page (cmake/utf8_code_page.manifest): the command line and file names
#   outside the user's code page (--channels 表.csv) reach it unchanged;
# - a definition file of each DLL (P/lib/asciidrv.def, P/lib/classlib.def, what the linker
#   exported); the import libraries are installed with their targets (install.cmake);
# - their debug information in separate files beside them (asciidrv.dll.debug, ...), the
#   installed DLL or program stripped of it and carrying a debug link to its file, which
#   gdb and objdump follow;
# - the compiler's runtime DLLs stripped of their debug information and of the symbols
#   no relocation needs (libstdc++-6.dll: 2.1 MB instead of 21.5 MB); their export tables
#   stay.
# The build tree keeps everything unstripped: the install does the stripping.
if(NOT WIN32 OR ASCIIDRV_FUZZ)
  return()
endif()
include(GNUInstallDirs)
foreach(tool CMAKE_OBJCOPY CMAKE_STRIP)
  if(NOT ${tool})
    message(FATAL_ERROR "windows_release: ${tool} is not set by the toolchain")
  endif()
endforeach()

set(shipped_targets "")
foreach(entry "asciidrv|VFT_DLL|asciidrv serial instrument driver module"
              "classlib|VFT_DLL|asciidrv class library"
              "pollhost|VFT_APP|asciidrv reference host")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 target)
  if(NOT TARGET ${target})
    continue()
  endif()
  list(APPEND shipped_targets ${target})
  list(GET entry 1 version_file_type)
  list(GET entry 2 version_description)
  get_target_property(type ${target} TYPE)
  set(version_internal_name ${target})
  if(type STREQUAL "EXECUTABLE")
    set(version_file_name ${target}.exe)
  else()
    set(version_file_name ${target}.dll)
  endif()
  # The application manifest: resource 1 of type RT_MANIFEST (24).
  set(version_manifest "")
  if(type STREQUAL "EXECUTABLE")
    set(version_manifest "1 24 \"${PROJECT_SOURCE_DIR}/cmake/utf8_code_page.manifest\"")
  endif()
  set(resource ${CMAKE_BINARY_DIR}/version_info/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
  set_property(SOURCE ${resource} DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
               OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in
                              ${PROJECT_SOURCE_DIR}/cmake/utf8_code_page.manifest)
  if(type STREQUAL "SHARED_LIBRARY")
    set(def ${CMAKE_BINARY_DIR}/lib/${target}.def)
    target_link_options(${target} PRIVATE -Wl,--output-def,${def})
    install(FILES ${def} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()

# Separate debug information: after the install copied a file, its debug sections go to
# FILE.debug and the file keeps a link to it.
foreach(target ${shipped_targets})
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
  install(CODE "
    foreach(step \"--only-keep-debug;${installed};${installed}.debug\"
                 \"--strip-debug;--add-gnu-debuglink=${installed}.debug;${installed}\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" \${step} RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"objcopy \${step} failed\")
      endif()
    endforeach()")
endforeach()
foreach(name ${ASCIIDRV_RUNTIME_DLL_NAMES})
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}")
  install(CODE "
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"${installed}\"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"strip --strip-unneeded ${name} failed\")
    endif()")
endforeach()
