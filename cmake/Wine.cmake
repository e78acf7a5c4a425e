# Windows programs built on Linux run under wine: ctest starts each test program through
# a wrapper on the build's own wine prefix, and GoogleTest is built from source with the
# cross compiler.

find_program(KORVANE_WINE NAMES wine)
find_program(KORVANE_WINESERVER NAMES wineserver)
if(NOT KORVANE_WINE OR NOT KORVANE_WINESERVER)
  message(FATAL_ERROR "The Windows tests run under wine, which is not installed "
                      "(scripts/install-deps.sh installs it); or configure with -DKORVANE_TESTS=OFF.")
endif()

# A prefix of the build's own, so that nothing of the user's wine setup leaks in. The 32-bit
# build's tests run in a pure 32-bit prefix, as on a 32-bit Windows: there an exception inside
# a window procedure ends the program, where a 64-bit one (WoW64) swallows it.
set(KORVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "The wine prefix the tests run in")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KORVANE_WINEARCH win32)
else()
  set(KORVANE_WINEARCH win64)
endif()
# A prefix made for another architecture (by an older build) is made anew.
function(korvane_drop_prefix_of_other_arch prefix arch)
  if(EXISTS "${prefix}/system.reg")
    file(STRINGS "${prefix}/system.reg" made REGEX "^#arch=" LIMIT_COUNT 1)
    if(NOT made STREQUAL "#arch=${arch}")
      message(STATUS "Removing ${prefix} (${made}, not ${arch})")
      file(REMOVE_RECURSE "${prefix}")
    endif()
  endif()
endfunction()
korvane_drop_prefix_of_other_arch(${KORVANE_WINEPREFIX} ${KORVANE_WINEARCH})
set(KORVANE_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${KORVANE_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(KORVANE_WINE_GTEST "${CMAKE_BINARY_DIR}/wine-gtest")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-gtest.in ${KORVANE_WINE_GTEST} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)

# Made once, here, rather than by the first test: making a prefix takes seconds, and a test
# that did it would seem slow.
if(NOT EXISTS "${KORVANE_WINEPREFIX}/system.reg")
  message(STATUS "Creating the wine prefix ${KORVANE_WINEPREFIX}")
  execute_process(COMMAND ${KORVANE_WINE_RUN} --init RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT EXISTS "${KORVANE_WINEPREFIX}/system.reg")
    message(FATAL_ERROR "wineboot could not create ${KORVANE_WINEPREFIX}")
  endif()
  set(korvane_fresh_prefix ${KORVANE_WINEPREFIX})
endif()

# The prefix of the tests that open windows (scripts/wine-display.sh), one for all of them
# in turn: a copy of the prefix above if this run has just made it, before any test ran in
# it; else made with wineboot.
set(KORVANE_WINEPREFIX_WINDOW "${CMAKE_BINARY_DIR}/wineprefix-window" CACHE PATH
    "The wine prefix the tests that open windows run in")
# korvane_window_prefix(DIR ARCH [TEMPLATE])
function(korvane_window_prefix prefix arch)
  korvane_drop_prefix_of_other_arch(${prefix} ${arch})
  if(EXISTS "${prefix}/.korvane-window")
    return()
  endif()
  message(STATUS "Creating the wine prefix ${prefix} (${arch})")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env WINEARCH=${arch}
            bash -c [[{ [ -z "$2" ] || WINEPREFIX="$2" "$3" -w; } && source "$0" &&
                      wine_prefix "$1" "$2"]]
            ${PROJECT_SOURCE_DIR}/scripts/wine-display.sh ${prefix} "${ARGN}"
            ${KORVANE_WINESERVER}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT EXISTS "${prefix}/.korvane-window")
    message(FATAL_ERROR "could not make ${prefix}")
  endif()
endfunction()
korvane_window_prefix(${KORVANE_WINEPREFIX_WINDOW} ${KORVANE_WINEARCH} ${korvane_fresh_prefix})
unset(korvane_fresh_prefix)
# The 32-bit build's window tests run on a 64-bit Windows too (WoW64), which swallows what
# the 32-bit one does not: a prefix of its own, made with wineboot.
if(KORVANE_WINEARCH STREQUAL "win32")
  set(KORVANE_WINEPREFIX_WINDOW64 "${CMAKE_BINARY_DIR}/wineprefix-window64" CACHE PATH
      "The 64-bit (WoW64) wine prefix the window tests also run in")
  korvane_window_prefix(${KORVANE_WINEPREFIX_WINDOW64} win64)
endif()

set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_WINE_RUN})
# Any test program registered by discovery lists its tests when ctest starts, not while
# building, so that the build does not wait for wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

set(KORVANE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${KORVANE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
  # Built for the tests alone, each time from scratch: at -O1 gtest-all.cc compiles in two
  # thirds of the time.
  target_compile_options(${lib} PRIVATE -O1)
endforeach()
