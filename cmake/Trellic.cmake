# Build conventions shared by every component.
#
#   trellic_library(NAME SOURCES ... DEPS ...)    one static library per component
#   trellic_program(NAME SOURCES ... DEPS ...)    one executable per deliverable
#   trellic_test(NAME SOURCES ... DEPS ... [NETNS] [ARGS ...])
#       a GoogleTest executable registered with CTest; NETNS runs it through
#       scripts/netns-run (anything that starts a participant must)
#   trellic_fuzzer(NAME SOURCES ... DEPS ... CORPUS dir)
#       a libFuzzer target; in the clang fuzz build it becomes a fuzzer, in the
#       normal build a corpus replay test, and when TRELLIC_FUZZ_BIN_DIR points
#       at a fuzz build the suite also runs the fuzzer for TRELLIC_FUZZ_SECONDS.

set(TRELLIC_ROOT ${CMAKE_SOURCE_DIR})
set(TRELLIC_NETNS_RUN ${CMAKE_SOURCE_DIR}/scripts/netns-run)

add_library(trellic_options INTERFACE)
target_include_directories(trellic_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(trellic_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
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
  add_custom_target(fuzzers)
endif()

function(trellic_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC trellic_options ${ARG_DEPS})
endfunction()

function(trellic_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(TRELLIC_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE trellic_options ${ARG_DEPS})
endfunction()

function(trellic_test name)
  cmake_parse_arguments(ARG "NETNS" "TIMEOUT" "SOURCES;DEPS;ARGS" ${ARGN})
  if(TRELLIC_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE trellic_options ${ARG_DEPS} GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    TRELLIC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TRELLIC_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ARG_NETNS)
    add_test(NAME ${name} COMMAND ${TRELLIC_NETNS_RUN} $<TARGET_FILE:${name}> ${ARG_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

function(trellic_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(TRELLIC_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE trellic_options ${ARG_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    add_dependencies(fuzzers ${name})
    return()
  endif()
  # The normal build replays the committed corpus through the same entry point.
  add_executable(${name}_corpus ${ARG_SOURCES} ${TRELLIC_ROOT}/fuzz/replay_main.cpp)
  target_link_libraries(${name}_corpus PRIVATE trellic_options ${ARG_DEPS})
  add_test(NAME ${name}_corpus COMMAND ${name}_corpus ${ARG_CORPUS})
  if(TRELLIC_FUZZ_BIN_DIR)
    add_test(NAME ${name}_fuzz
             COMMAND ${TRELLIC_ROOT}/fuzz/run-fuzzer ${TRELLIC_FUZZ_BIN_DIR}/${name} ${ARG_CORPUS} ${TRELLIC_FUZZ_SECONDS})
    math(EXPR fuzz_timeout "${TRELLIC_FUZZ_SECONDS} * 3 + 60")
    set_tests_properties(${name}_fuzz PROPERTIES TIMEOUT ${fuzz_timeout})
  endif()
endfunction()
