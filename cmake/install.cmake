# What `cmake --install BUILD --prefix P` puts where: the programs, the module, the class
# library, and the SDK that a host is built with.
#
#   P/bin/pollhost, P/bin/instrument-sim
#   P/lib/libasciidrv.so                 the module: a host loads it at run time, never links it
#   P/lib/libclasslib.so.1 (.so)         the class library that host and module share
#   P/include/asciidrv/asciidrv.h        the exports, HostServices, DriverFunctionArguments
#   P/include/asciidrv/host.h            the same as C89 sees it, for hosts not built with g++
#   P/include/asciidrv/classlib/*.h      the class library
#   P/include/asciidrv/dataobjects/*.h   the data-object classes the host shares
#   P/lib/cmake/asciidrv/                find_package(asciidrv CONFIG)
#   P/lib/pkgconfig/asciidrv.pc          pkg-config
#   P/share/man/man1/*.1                 the programs' manual pages (cmake/man_pages.cmake)
#   P/share/doc/asciidrv/                README.md, docs/*.md, examples/ (the minimal hosts)
#
# A host needs -I P/include and nothing else. The tree is relocatable: the package files
# find the prefix from where they lie, so the prefix can be chosen at install time.
# Installed programs and the module find the class library through their RPATH.
if(ASCIIDRV_FUZZ)
  return()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# --- Programs and the module -----------------------------------------------------------
# asciidrv_runpath(<target> <installed file, under the prefix> <runpath once installed>)
# In the build tree everything lands in bin/, so there a program or library looks for the
# class library beside itself ($ORIGIN); the install writes the installed runpath over it.
# CMake's own way of making room for the installed runpath pads the build tree's with
# empty entries, and the loader reads an empty entry as the current directory: a library
# planted where someone runs build/.../pollhost would be loaded into it. So the build
# tree's runpath is $ORIGIN lengthened by "/." (the same directory) to at least the
# installed one's length, linked as it is, and rewritten in place by the install.
function(asciidrv_runpath target installed_file installed_runpath)
  set(build_runpath "$ORIGIN")
  string(LENGTH "${installed_runpath}" wanted)
  string(LENGTH "${build_runpath}" length)
  while(length LESS wanted)
    string(APPEND build_runpath "/.")
    math(EXPR length "${length} + 2")
  endwhile()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON
                                             INSTALL_RPATH "${build_runpath}")
  if(NOT build_runpath STREQUAL installed_runpath)
    install(CODE "file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed_file}\"
                  OLD_RPATH \"${build_runpath}\" NEW_RPATH \"${installed_runpath}\")")
  endif()
endfunction()

foreach(program pollhost instrument-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET pollhost AND NOT WIN32)
  # Installed, pollhost finds the class library in ../lib (and, by default, the module
  # there too: see module_loader.h).
  asciidrv_runpath(pollhost ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:pollhost>
                   "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()
if(TARGET asciidrv)
  # On Windows also its import library (asciidrv.dll.a), for hosts that link the module.
  install(TARGETS asciidrv LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                           RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
                           ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The module finds the class library beside itself, also when it is loaded by a host that
  # does not link the class library.
  if(NOT WIN32)
    asciidrv_runpath(asciidrv ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:asciidrv> "$ORIGIN")
  endif()
endif()

# The documentation keeps its own layout, so that its links hold in the installed tree.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.toml" PATTERN man EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/examples/minimal_host.cpp
              ${PROJECT_SOURCE_DIR}/examples/c_host.c
              ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# --- Public headers --------------------------------------------------------------------
# The headers a host compiles against: path in this tree, then path under P/include. The
# class library's test helpers (allocation_watch.h, raised_exception.h) and the module's
# own data-object code (registration, archive helpers) stay out.
set(asciidrv_public_headers
  driver/asciidrv.h                  asciidrv/asciidrv.h
  driver/host.h                      asciidrv/host.h
  platform/classlib/host_c_api.h     asciidrv/classlib/host_c_api.h
  platform/classlib/classlib_api.h   asciidrv/classlib/classlib_api.h
  platform/classlib/allocator.h      asciidrv/classlib/allocator.h
  platform/classlib/archive.h        asciidrv/classlib/archive.h
  platform/classlib/arrays.h         asciidrv/classlib/arrays.h
  platform/classlib/cstring.h        asciidrv/classlib/cstring.h
  platform/classlib/cstring_inline.h asciidrv/classlib/cstring_inline.h
  platform/classlib/exceptions.h     asciidrv/classlib/exceptions.h
  platform/classlib/extension_module.h asciidrv/classlib/extension_module.h
  platform/classlib/object.h         asciidrv/classlib/object.h
  platform/classlib/object_array_inline.h asciidrv/classlib/object_array_inline.h
  dataobjects/broadcastable.h        asciidrv/dataobjects/broadcastable.h
  dataobjects/raw_data.h             asciidrv/dataobjects/raw_data.h
  dataobjects/block_data.h           asciidrv/dataobjects/block_data.h)

# Staged at build time into build/sdk/include with their includes renamed for that root
# (see stage_public_headers.cmake); the install copies the staged files.
set(asciidrv_sdk_dir ${CMAKE_BINARY_DIR}/sdk)
set(asciidrv_header_map ${asciidrv_sdk_dir}/public_headers.txt)
set(header_map_text "")
set(header_sources "")
set(staged_headers "")
set(pairs ${asciidrv_public_headers})
while(pairs)
  list(POP_FRONT pairs source installed)
  string(APPEND header_map_text "${source} ${installed}\n")
  list(APPEND header_sources ${PROJECT_SOURCE_DIR}/${source})
  list(APPEND staged_headers ${asciidrv_sdk_dir}/include/${installed})
  get_filename_component(installed_dir ${installed} DIRECTORY)
  install(FILES ${asciidrv_sdk_dir}/include/${installed}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${installed_dir})
endwhile()
file(CONFIGURE OUTPUT ${asciidrv_header_map} CONTENT "${header_map_text}")
add_custom_command(
  OUTPUT ${staged_headers}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DSTAGE_DIR=${asciidrv_sdk_dir}/include -DHEADER_MAP=${asciidrv_header_map}
          -P ${PROJECT_SOURCE_DIR}/cmake/stage_public_headers.cmake
  DEPENDS ${header_sources} ${asciidrv_header_map}
          ${PROJECT_SOURCE_DIR}/cmake/stage_public_headers.cmake
  COMMENT "Staging the public headers under one include root")
add_custom_target(asciidrv_public_headers ALL DEPENDS ${staged_headers})

# --- The class library and the CMake package ---------------------------------------------
# asciidrv::headers is the include root alone (a host that only declares the interface);
# asciidrv::classlib is the class library, which every host links so that it shares the
# module's one copy (strings, objects and the class registry cross between the two).
add_library(asciidrv_headers INTERFACE)
set_target_properties(asciidrv_headers PROPERTIES EXPORT_NAME headers)
target_include_directories(asciidrv_headers INTERFACE
                           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(asciidrv_headers INTERFACE cxx_std_11)
target_link_libraries(classlib INTERFACE asciidrv_headers)
install(TARGETS classlib asciidrv_headers EXPORT asciidrvTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(asciidrv_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/asciidrv)
install(EXPORT asciidrvTargets NAMESPACE asciidrv:: FILE asciidrvTargets.cmake
        DESTINATION ${asciidrv_package_dir})

# The module's file under the prefix, for asciidrv_MODULE_FILE and the .pc's `module`.
set(ASCIIDRV_MODULE_FILE
    ${CMAKE_INSTALL_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}asciidrv${CMAKE_SHARED_LIBRARY_SUFFIX})
if(WIN32)
  set(ASCIIDRV_MODULE_FILE ${CMAKE_INSTALL_BINDIR}/asciidrv${CMAKE_SHARED_LIBRARY_SUFFIX})
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/asciidrvConfig.cmake.in
                              ${asciidrv_sdk_dir}/asciidrvConfig.cmake
                              INSTALL_DESTINATION ${asciidrv_package_dir}
                              PATH_VARS ASCIIDRV_MODULE_FILE)

# The version file also refuses a project of the other pointer size (a 64-bit project
# cannot use the 32-bit product).
write_basic_package_version_file(${asciidrv_sdk_dir}/asciidrvConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${asciidrv_sdk_dir}/asciidrvConfig.cmake
              ${asciidrv_sdk_dir}/asciidrvConfigVersion.cmake
        DESTINATION ${asciidrv_package_dir})

# --- pkg-config --------------------------------------------------------------------------
# Relocatable like the CMake package: the prefix is found from the .pc file's own place.
# The product is 32-bit only, so its flags carry -m32: a host built with them links.
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_prefix_from_pcfiledir /prefix/${pkgconfig_dir} /prefix)
string(REGEX REPLACE "/$" "" pc_prefix_from_pcfiledir "${pc_prefix_from_pcfiledir}")
set(pc_abi_flags "")
if(ASCIIDRV_M32)
  set(pc_abi_flags "-m32 ")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/asciidrv.pc.in ${asciidrv_sdk_dir}/asciidrv.pc @ONLY)
install(FILES ${asciidrv_sdk_dir}/asciidrv.pc DESTINATION ${pkgconfig_dir})
