# korvane_gtest_pch(target): a GoogleTest program's files start from the precompiled
# GoogleTest header, where there is one (tests/CMakeLists.txt).
function(korvane_gtest_pch target)
  if(TARGET korvane_gtest_pch)
    target_precompile_headers(${target} REUSE_FROM korvane_gtest_pch)
  endif()
endfunction()

# The longest a test may run before ctest ends it: room for the slowest (a soak under the
# sanitizers) on a two-core machine, and a hung test still ends the run.
set(KORVANE_TEST_TIMEOUT 300)

# korvane_gtests(target [gtest_discover_tests options]): registers a GoogleTest program.
# Natively each test is its own ctest test. Under wine the program is one ctest test, run
# once with brief output: a wine process per test would cost more than the tests.
function(korvane_gtests target)
  korvane_gtest_pch(${target})
  if(CMAKE_CROSSCOMPILING AND WIN32)
    add_test(NAME ${target} COMMAND ${KORVANE_WINE_GTEST} $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 ${ARGN}
                         PROPERTIES TIMEOUT ${KORVANE_TEST_TIMEOUT})
  endif()
endfunction()

# One wine server for the whole run, up before the first test and ended after the last.
if(CMAKE_CROSSCOMPILING AND WIN32)
  add_test(NAME wine_server_start COMMAND ${KORVANE_WINE_RUN} --start)
  add_test(NAME wine_server_stop COMMAND ${KORVANE_WINE_RUN} --stop)
  set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
  set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 120)
endif()
