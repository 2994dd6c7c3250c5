# The compiler's runtime DLLs that the Windows build's DLLs and programs load: the shared
# unwinder (exceptions thrown as pointers cross from the class library into the module and
# the host only through one shared copy of it; linking it statically aborts them), the C++
# library and the threads library of the posix model. They are copied beside what is built
# (bin/), so that tests run under wine find them, and installed beside the DLLs.
set(ASCIIDRV_RUNTIME_DLL_NAMES libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)

set(runtime_dlls_built "")
foreach(name ${ASCIIDRV_RUNTIME_DLL_NAMES})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${source}" OR NOT EXISTS "${source}")
    message(FATAL_ERROR "windows_runtime: ${CMAKE_CXX_COMPILER} does not ship ${name}")
  endif()
  get_filename_component(source ${source} REALPATH)
  set(built ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name})
  add_custom_command(OUTPUT ${built}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${built}
                     DEPENDS ${source} VERBATIM)
  list(APPEND runtime_dlls_built ${built})
endforeach()
add_custom_target(windows_runtime_dlls ALL DEPENDS ${runtime_dlls_built})
include(GNUInstallDirs)
install(FILES ${runtime_dlls_built} DESTINATION ${CMAKE_INSTALL_BINDIR})
