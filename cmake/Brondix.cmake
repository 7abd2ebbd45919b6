# Every .cpp below a folder group belongs to its library; new files are picked up without editing CMake.
function(brondix_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra
    # GCC 12 reports string concatenation inlined at -O2 as overlapping memcpy (a known false positive).
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
  brondix_sanitized_speed(${name})
endfunction()

# The sanitizer build is what the tests run: the program's own code is optimised a little there
# (unoptimised, it spent a third more of the suite's time), and the tests' code, which is slow to
# compile optimised and runs little, is not.
function(brondix_sanitized_speed name)
  if((BRONDIX_SANITIZE OR BRONDIX_TSAN) AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name} PRIVATE -O1)
  endif()
endfunction()

# One test binary per library; every tests/<dir>/*.cpp is part of it.
function(brondix_tests name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  if(BRONDIX_UNITY_TESTS)
    # A few files per compiler run: the shared headers (gtest, the standard library, the engine's)
    # are parsed and their templates compiled once per batch instead of once per file.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${BRONDIX_UNITY_BATCH})
    # A fixture in a file's anonymous namespace is only reported once its file is included by another.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  target_link_libraries(${name} PRIVATE ${ARGN} testsupport GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  # The test environment (headless, silent audio, the build's resources) is set by the shared
  # test main, so it holds whether a test runs under ctest or by hand.
  # Tests leave nothing behind (a listener checks after each one), so each ctest entry is one
  # process running a shard of the binary's tests: far fewer sanitized start-ups than one per test.
  # BRONDIX_TEST_SHARDS_<name> sets the count (default 4).
  set(shards 4)
  if(DEFINED BRONDIX_TEST_SHARDS_${name})
    set(shards ${BRONDIX_TEST_SHARDS_${name}})
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${name}/${index}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/support/run_test.sh ${name}/${index} $<TARGET_FILE:${name}>)
    set_tests_properties(${name}/${index} PROPERTIES
                         ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
