# The wine session of a Windows build's tests: one wine server for the build's own wine
# prefix, started before ctest reads any test and ended by the last test.
#
# Every wine program of the prefix talks to that prefix's server. A server that wine
# starts on its own (Debian's wineserver runs with -p0) shuts down as soon as its last
# program has ended; a program that starts while it is shutting down loses its server
# mid-start ("wine client error:0: recvmsg: Connection reset by peer"). Between two tests
# there is such a moment whenever no other wine program happens to run, so the tests
# must not depend on a server that comes and goes. Instead:
#
# - ctest includes the script made here before it reads any test (and so before it runs
#   any test program to list its tests). The script ends a server left of this prefix by
#   an earlier run (interrupted, or still in its time after its last program), makes the
#   prefix's directory (a server cannot start in a prefix that is not there yet: a fresh
#   build tree), starts the server, waiting for it to listen, and then runs wineboot, which
#   makes or updates the prefix and starts wine's own services under that server. Output
#   goes to wine-server.log and wine-boot.log. Started by the first test program instead,
#   the services would inherit its output pipes, and ctest would wait for them to close
#   until the test timed out.
# - The server keeps running without programs far longer than any test may take (600 s),
#   so no pause between the wine programs of a run ends it.
# - Every test run under wine requires the fixture `wine_session`
#   (asciidrv_wine_test_properties); its cleanup test `wine_session_end` stops the server
#   once they are all done, and fails if the server went away during the run.
#
# A server serves one prefix only, and every build tree has a prefix of its own, so tests
# of other build trees (other checkouts, other users of the machine) never share it. A
# new prefix is made without wine's Mono and Gecko installers, which the tests do not need.
find_program(ASCIIDRV_WINESERVER wineserver REQUIRED)
find_program(ASCIIDRV_WINEBOOT wineboot REQUIRED)
set(wine_session_script ${CMAKE_BINARY_DIR}/wine_session.cmake)
set(wine_server_log ${CMAKE_BINARY_DIR}/wine-server.log)
set(wine_boot_log ${CMAKE_BINARY_DIR}/wine-boot.log)
# Seconds the server waits without programs before it ends by itself. In a run only the
# cleanup test ends it; after a run that was cut short, the next run's start does, or this
# time, in a build tree nobody tests again.
set(wine_server_persistence 3600)
file(CONFIGURE OUTPUT ${wine_session_script} CONTENT [=[
set(wine_env env WINEPREFIX=@ASCIIDRV_WINEPREFIX@ WINEDEBUG=-all)
# The server of an earlier run, if one is there (exit status 1 when none is).
execute_process(COMMAND @CMAKE_COMMAND@ -E ${wine_env} @ASCIIDRV_WINESERVER@ -k
                INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET)
file(MAKE_DIRECTORY @ASCIIDRV_WINEPREFIX@)
# Returns once the server listens.
execute_process(COMMAND @CMAKE_COMMAND@ -E ${wine_env} @ASCIIDRV_WINESERVER@
                        -p@wine_server_persistence@
                INPUT_FILE /dev/null OUTPUT_FILE @wine_server_log@ ERROR_FILE @wine_server_log@
                RESULT_VARIABLE server_status)
execute_process(COMMAND @CMAKE_COMMAND@ -E ${wine_env} WINEDLLOVERRIDES=mscoree,mshtml=
                        @ASCIIDRV_WINEBOOT@ -i
                INPUT_FILE /dev/null OUTPUT_FILE @wine_boot_log@ ERROR_FILE @wine_boot_log@
                RESULT_VARIABLE boot_status)
if(NOT server_status EQUAL 0 OR NOT boot_status EQUAL 0)
  message(WARNING "wine did not start (see @wine_server_log@ and @wine_boot_log@)")
endif()
]=] @ONLY)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${wine_session_script})
add_test(NAME wine_session_end
         COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${ASCIIDRV_WINEPREFIX} ${ASCIIDRV_WINESERVER} -k)
set_tests_properties(wine_session_end PROPERTIES FIXTURES_CLEANUP wine_session)
# The properties of every test that runs under wine.
set(asciidrv_wine_test_properties FIXTURES_REQUIRED wine_session)
