# Build conventions shared by every component.
#
#   trellic_library(NAME SOURCES ... DEPS ...)    one static library per component
#   trellic_program(NAME SOURCES ... DEPS ...)    one executable per deliverable
#   trellic_test(NAME SOURCES ... DEPS ... [NETNS] [TIMING] [TIMEOUT s] [ARGS ...])
#       a GoogleTest executable registered with CTest; NETNS runs it through
#       scripts/netns-run (anything that starts a participant must); TIMING
#       marks a test whose outcome depends on how fast it is scheduled (it
#       measures time or keeps a pace): CTest runs it alone, label timing.
#       With TRELLIC_TEST_PCH every test reuses one precompiled header
#       (GoogleTest and the standard headers the tests share).
#   trellic_fuzzer(NAME SOURCES ... DEPS ... CORPUS dir)
#       a libFuzzer target. The fuzz-only tree (TRELLIC_FUZZ) builds just the
#       fuzzer. A tree with TRELLIC_WITH_FUZZERS (clang) builds it beside the
#       tests and registers NAME_corpus (the fuzzer over the committed corpus,
#       no mutation) and NAME_fuzz (TRELLIC_FUZZ_SECONDS of fuzzing, label
#       fuzz). Any other tree registers NAME_corpus, a replay of the corpus
#       through the same entry point.

set(TRELLIC_ROOT ${CMAKE_SOURCE_DIR})
set(TRELLIC_NETNS_RUN ${CMAKE_SOURCE_DIR}/scripts/netns-run)

add_library(trellic_options INTERFACE)
target_compile_options(trellic_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
# g++ 12 optimising reports two kinds of false positives from inside the
# standard library's inlined code: memcpy "overlaps" in string concatenation
# (-Wrestrict) and an optional<string_view>'s payload "maybe uninitialized".
# Later g++ releases do not; clang (the sanitizer trees) keeps its own checks.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(trellic_options INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict> $<$<NOT:$<CONFIG:Debug>>:-Wno-maybe-uninitialized>)
endif()
# clang on g++ 12's standard library: std::stable_sort calls the deprecated
# get_temporary_buffer, and clang reports it at every use. Nothing of ours is
# marked deprecated.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(trellic_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-declarations>)
endif()
if(TRELLIC_SANITIZE)
  target_compile_options(trellic_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(trellic_options INTERFACE -fsanitize=address,undefined)
endif()
option(TRELLIC_TSAN "Build with ThreadSanitizer (the threaded runtime and its tests)" OFF)
if(TRELLIC_TSAN)
  target_compile_options(trellic_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(trellic_options INTERFACE -fsanitize=thread)
endif()
if(TRELLIC_FUZZ)
  target_compile_options(trellic_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  target_link_options(trellic_options INTERFACE -fsanitize=address,undefined)
endif()
if(TRELLIC_WITH_FUZZERS AND NOT TRELLIC_SANITIZE)
  message(FATAL_ERROR "TRELLIC_WITH_FUZZERS needs TRELLIC_SANITIZE (the fuzzers run with ASan and UBSan)")
endif()
if(TRELLIC_FUZZ OR TRELLIC_WITH_FUZZERS)
  add_custom_target(fuzzers)
endif()

# A component's public headers sit in its include/ (as trellic/<component>/...);
# its src/ is visible to its own targets only.
function(trellic_component_includes name scope)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} ${scope} ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
endfunction()

function(trellic_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC trellic_options ${ARG_DEPS})
  trellic_component_includes(${name} PUBLIC)
  if(TRELLIC_WITH_FUZZERS)
    # Coverage feedback for the fuzzers; the tests linking the same library
    # get the sanitizer runtime's no-op hooks.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

function(trellic_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(TRELLIC_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE trellic_options ${ARG_DEPS})
  trellic_component_includes(${name} PRIVATE)
endfunction()

option(TRELLIC_TEST_PCH "Compile GoogleTest and the standard headers the tests share once per tree" OFF)

# The target that owns the tests' precompiled header, made at the first test.
# It has a test's compile options and definitions, as the compiler rejects a
# precompiled header built with other sanitizer flags or macro values; the
# macros a test adds for itself (paths of the programs it runs) do not clash.
function(trellic_test_precompiled_headers name)
  if(NOT TARGET trellic_test_pch)
    set(anchor ${CMAKE_BINARY_DIR}/trellic_test_pch.cpp)
    file(CONFIGURE OUTPUT ${anchor} CONTENT "// Anchors the tests' precompiled header.\n")
    add_library(trellic_test_pch OBJECT ${anchor})
    target_link_libraries(trellic_test_pch PRIVATE trellic_options GTest::gtest GTest::gmock)
    target_compile_definitions(trellic_test_pch PRIVATE
      TRELLIC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TRELLIC_BINARY_DIR="${CMAKE_BINARY_DIR}")
    target_precompile_headers(trellic_test_pch PRIVATE
      <gmock/gmock.h> <gtest/gtest.h>
      <algorithm> <atomic> <chrono> <cstdint> <filesystem> <fstream> <functional> <limits> <map>
      <memory> <optional> <set> <sstream> <string> <thread> <variant> <vector>)
  endif()
  target_precompile_headers(${name} REUSE_FROM trellic_test_pch)
endfunction()

function(trellic_test name)
  cmake_parse_arguments(ARG "NETNS;TIMING" "TIMEOUT" "SOURCES;DEPS;ARGS" ${ARGN})
  if(TRELLIC_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE trellic_options ${ARG_DEPS} trellic_testing GTest::gtest_main GTest::gmock Threads::Threads)
  trellic_component_includes(${name} PRIVATE)
  target_compile_definitions(${name} PRIVATE
    TRELLIC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TRELLIC_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(TRELLIC_TEST_PCH)
    trellic_test_precompiled_headers(${name})
  endif()
  if(ARG_NETNS)
    add_test(NAME ${name} COMMAND ${TRELLIC_NETNS_RUN} $<TARGET_FILE:${name}> ${ARG_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_TIMING)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL ON LABELS timing)
  endif()
endfunction()

function(trellic_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(TRELLIC_FUZZ OR TRELLIC_WITH_FUZZERS)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE trellic_options ${ARG_DEPS})
    trellic_component_includes(${name} PRIVATE)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    add_dependencies(fuzzers ${name})
  endif()
  if(TRELLIC_FUZZ)
    return()
  endif()
  if(TRELLIC_WITH_FUZZERS)
    # -runs=0: every committed input once, nothing mutated or written.
    add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 ${ARG_CORPUS})
    add_test(NAME ${name}_fuzz
             COMMAND ${TRELLIC_ROOT}/fuzz/run-fuzzer $<TARGET_FILE:${name}> ${ARG_CORPUS} ${TRELLIC_FUZZ_SECONDS})
    math(EXPR fuzz_timeout "${TRELLIC_FUZZ_SECONDS} * 3 + 60")
    set_tests_properties(${name}_fuzz PROPERTIES TIMEOUT ${fuzz_timeout} LABELS fuzz)
    return()
  endif()
  add_executable(${name}_corpus ${ARG_SOURCES} ${TRELLIC_ROOT}/fuzz/replay_main.cpp)
  target_link_libraries(${name}_corpus PRIVATE trellic_options ${ARG_DEPS})
  trellic_component_includes(${name}_corpus PRIVATE)
  add_test(NAME ${name}_corpus COMMAND ${name}_corpus ${ARG_CORPUS})
endfunction()
