# Fuzz targets, one function for all of them:
#
#   korvane_fuzz_target(NAME <name> SOURCES <files...> [LIBS <targets...>] [NO_TEST])
#
# The sources define LLVMFuzzerTestOneInput (the replay calls nothing else).
# - Under the fuzz preset (KORVANE_FUZZ=ON, clang only) this makes bin/fuzz_<name>, a libFuzzer
#   program with ASan and UBSan; `ctest --preset fuzz` runs it once over its corpus.
# - In every other build with tests it makes bin/fuzz_<name>_replay from the same sources and
#   ReplayMain.cpp, and ctest runs it as fuzz_<name>_corpus over fuzz/corpus/<name>/: each
#   committed input once, no fuzzing. NO_TEST builds the replay program but registers no test,
#   for a target that is only a tool.
# Every input that once made a target fail belongs in fuzz/corpus/<name>/.
option(KORVANE_FUZZ "Build the libFuzzer programs (clang only; see the fuzz preset)" OFF)
if(KORVANE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KORVANE_FUZZ needs clang (libFuzzer): use `cmake --preset fuzz`")
endif()

function(korvane_fuzz_target)
  cmake_parse_arguments(FUZZ "NO_TEST" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT FUZZ_NAME OR NOT FUZZ_SOURCES)
    message(FATAL_ERROR "korvane_fuzz_target needs NAME and SOURCES")
  endif()
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${FUZZ_NAME})
  if(KORVANE_FUZZ)
    add_executable(fuzz_${FUZZ_NAME} ${FUZZ_SOURCES})
    target_link_libraries(fuzz_${FUZZ_NAME} PRIVATE ${FUZZ_LIBS})
    target_include_directories(fuzz_${FUZZ_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(fuzz_${FUZZ_NAME} PRIVATE -fsanitize=fuzzer)
    if(NOT FUZZ_NO_TEST)
      add_test(NAME fuzz_${FUZZ_NAME}_corpus COMMAND fuzz_${FUZZ_NAME} -runs=0 ${corpus})
      set_tests_properties(fuzz_${FUZZ_NAME}_corpus PROPERTIES TIMEOUT 300)
    endif()
  elseif(KORVANE_TESTS)
    add_executable(fuzz_${FUZZ_NAME}_replay ${FUZZ_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_link_libraries(fuzz_${FUZZ_NAME}_replay PRIVATE ${FUZZ_LIBS})
    target_include_directories(fuzz_${FUZZ_NAME}_replay PRIVATE ${PROJECT_SOURCE_DIR})
    if(NOT FUZZ_NO_TEST)
      add_test(NAME fuzz_${FUZZ_NAME}_corpus COMMAND fuzz_${FUZZ_NAME}_replay ${corpus})
      set_tests_properties(fuzz_${FUZZ_NAME}_corpus PROPERTIES TIMEOUT 300)
      # Under wine, on the one wine server of the test run (cmake/KorvaneTests.cmake).
      if(CMAKE_CROSSCOMPILING AND WIN32)
        set_tests_properties(fuzz_${FUZZ_NAME}_corpus PROPERTIES FIXTURES_REQUIRED wine)
      endif()
    endif()
  endif()
endfunction()
