# The wine session of a Windows build's tests. The tests run under wine (the toolchain's
# emulator), in the build's own wine prefix. Before ctest reads any test (and so before it
# runs any test program to list its tests), it includes the script made here, which starts
# the prefix's wine server and, through wineboot, wine's own services, with their output in
# wine-server.log and wine-boot.log. Started by the first test program instead, the services would inherit that
# program's output pipes, and ctest would wait for them to close until the test timed out.
# The server stays up 60 s after its last program, so a run of ctest starts it once; then
# it ends, and its services with it. A new prefix is made without wine's Mono and Gecko
# installers, which the tests do not need.
find_program(ASCIIDRV_WINESERVER wineserver REQUIRED)
find_program(ASCIIDRV_WINEBOOT wineboot REQUIRED)
set(wine_session_script ${CMAKE_BINARY_DIR}/wine_session.cmake)
set(wine_server_log ${CMAKE_BINARY_DIR}/wine-server.log)
set(wine_boot_log ${CMAKE_BINARY_DIR}/wine-boot.log)
file(CONFIGURE OUTPUT ${wine_session_script} CONTENT [=[
set(wine_env env WINEPREFIX=@ASCIIDRV_WINEPREFIX@ WINEDEBUG=-all)
# Exit status 2: a server of this prefix is running already and serves this run as well.
execute_process(COMMAND @CMAKE_COMMAND@ -E ${wine_env} @ASCIIDRV_WINESERVER@ -p60
                INPUT_FILE /dev/null OUTPUT_FILE @wine_server_log@ ERROR_FILE @wine_server_log@
                RESULT_VARIABLE server_status)
execute_process(COMMAND @CMAKE_COMMAND@ -E ${wine_env} WINEDLLOVERRIDES=mscoree,mshtml=
                        @ASCIIDRV_WINEBOOT@ -i
                INPUT_FILE /dev/null OUTPUT_FILE @wine_boot_log@ ERROR_FILE @wine_boot_log@
                RESULT_VARIABLE boot_status)
if(NOT (server_status EQUAL 0 OR server_status EQUAL 2) OR NOT boot_status EQUAL 0)
  message(WARNING "wine did not start (see @wine_server_log@ and @wine_boot_log@)")
endif()
]=] @ONLY)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${wine_session_script})
