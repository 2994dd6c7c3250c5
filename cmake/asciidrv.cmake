# Helpers shared by every directory's CMakeLists.txt.

# Module code: every text literal is compiled to GBK (code page 936), hidden visibility
# so that only the exports leave the module.
function(asciidrv_module_code target)
  target_compile_options(${target} PRIVATE -fexec-charset=GBK)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Test code (test programs and their support) is compiled without optimisation, whatever
# the configuration: it is built far more often than it runs long, and building it
# optimised took most of the tests' build time. The code under test keeps its
# configuration's flags (-O2 in the product build, -O1 under the sanitizers).
function(asciidrv_test_code target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# asciidrv_add_tests(<name> [STRESS] SOURCES <files...> LIBRARIES <targets...>)
# One GoogleTest executable; each test case becomes one ctest test. STRESS: its tests
# depend on thread timing, other processes, pseudo-terminals, signals or wine, and carry
# the ctest label `stress`, which ./dev stress repeats under load.
function(asciidrv_add_tests name)
  # The fuzz configuration runs only its fuzz targets; the other configurations run these.
  if(ASCIIDRV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "STRESS" "" "SOURCES;LIBRARIES" ${ARGN})
  set(labels "")
  if(ARG_STRESS)
    set(labels LABELS stress)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main GTest::gmock)
  target_compile_options(${name} PRIVATE -fexec-charset=GBK)
  asciidrv_test_code(${name})
  # Under wine (the Windows build) every test needs the build's wine session.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 600 ${labels} ${asciidrv_wine_test_properties})
endfunction()

# asciidrv_add_fuzz_test(<name> SOURCES <files...> LIBRARIES <targets...> CORPUS <dir>
#                        SECONDS <n> [MAX_LEN <bytes>])
# A libFuzzer target of an outside-input parser (fuzz configuration only) and its test:
# it runs for <n> seconds from the committed seeds in <dir> (left untouched: what it finds
# goes into the build tree) and fails on any crash, failed check, leak or sanitizer report.
# The libraries it exercises are compiled with coverage by their own CMakeLists.txt.
function(asciidrv_add_fuzz_test name)
  if(NOT ASCIIDRV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS;SECONDS;MAX_LEN" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 4096)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(fuzz_dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(MAKE_DIRECTORY ${fuzz_dir}/corpus)
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${ARG_SECONDS} -max_len=${ARG_MAX_LEN}
                   -print_final_stats=1 -artifact_prefix=${fuzz_dir}/
                   ${fuzz_dir}/corpus ${ARG_CORPUS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
