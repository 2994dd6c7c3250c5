# Cross-compiling for 32-bit Windows (i686) with Debian's mingw-w64, posix thread model
# (the win32 model has no std::mutex or std::thread, which the class library and
# GoogleTest need). Programs built here run under wine, which CTest uses as the emulator.
#
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(mingw_triple i686-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program of the build (tests, test discovery) runs under wine, in a wine prefix of
# this build tree so that nothing depends on the user's own. WINEDEBUG=-all keeps wine's
# diagnostics out of the tests' output. wine_test_run.sh judges a test run by the report
# its program writes, so that wine's own failure at a passed program's exit (see there)
# does not fail it.
find_program(ASCIIDRV_WINE wine REQUIRED)
set(ASCIIDRV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH
    "The wine prefix the build's programs run in")
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${ASCIIDRV_WINEPREFIX} WINEDEBUG=-all
    sh ${CMAKE_CURRENT_LIST_DIR}/wine_test_run.sh ${ASCIIDRV_WINE})
