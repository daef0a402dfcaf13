# bom_add_test(<name> LABEL <unit|system|e2e> SOURCES <files...> [LIBS <targets...>] [FIRMWARE]
#              [TIMEOUT <s>] [PROCESSORS <n>] [COST <n>])
#
# One GoogleTest executable; every test case becomes its own CTest test (so
# each system test runs in its own process, with its own board), labelled.
# FIRMWARE builds the test sources with the firmware flags, for tests that
# include firmware headers with the firmware's char signedness.
# PROCESSORS reserves that many of CTest's parallel slots for each case, for
# tests that run several paced processes against the wall clock. COST puts
# the program's cases ahead of the others when CTest has no times of an
# earlier run (a fresh clone): the long programs that mostly wait on the wall
# clock then overlap the busy ones instead of ending the run alone. Under
# BOM_SANITIZE the time limit is BOM_SANITIZE_TIMEOUT_SCALE times longer (under
# BOM_COVERAGE, BOM_COVERAGE_TIMEOUT_SCALE times).
set(BOM_SANITIZE_TIMEOUT_SCALE 5 CACHE STRING "Factor on every test's time limit in a sanitizer build")
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
include(GoogleTest)
enable_testing()

# Every test program's main (tests/support/test_main.cpp): GoogleTest's,
# and the server of the boots its test processes share
# (tests/support/shared_boot.h, which any user of tests/support/machine_test.h
# links). The sanitizer builds boot in each test, as the leak check at a
# process's end needs.
add_library(bom_shared_boot STATIC ${PROJECT_SOURCE_DIR}/tests/support/shared_boot.cpp)
target_include_directories(bom_shared_boot PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bom_shared_boot PUBLIC GTest::gtest Threads::Threads)
if(BOM_SANITIZE)
  target_compile_definitions(bom_shared_boot PRIVATE BOM7300_NO_SHARED_BOOTS)
endif()
add_library(bom_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
target_include_directories(bom_test_main PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bom_test_main PUBLIC bom_shared_boot)

# Precompiled headers of the test programs: GoogleTest, GoogleMock and the
# standard headers the tests commonly use, compiled once per set of flags and
# shared by every test program (REUSE_FROM), which saves each test file the
# parse of them (about a second). A precompiled header is only taken with the
# flags it was made with (GCC's -Winvalid-pch, an error with BOM_WERROR): the
# tests built with the firmware's flags share the second one, and a file with
# flags of its own sets SKIP_PRECOMPILE_HEADERS. So does a file where GCC 12
# reports a false -Warray-bounds or -Wstringop-* inside the standard library
# (in std::string's operator+): it loses the library's own warning pragmas
# from a precompiled header. A test file still includes what it uses (the
# clang check of scripts/check-targets compiles the fuzz targets without
# them). The project's own headers stay out: they change too often.
option(BOM_TEST_PCH "Precompiled headers for the test programs" ON)
set(BOM_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <array> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <iterator> <map> <memory> <optional> <set> <sstream> <string>
  <utility> <vector>)
# ccache caches a compilation that takes a precompiled header (and the
# header's own) only with the sloppiness it names for them: the programs that
# use them run ccache with it added to the configured one.
set(_bom_test_pch_launcher "")
if(BOM_TEST_PCH AND CMAKE_CXX_COMPILER_LAUNCHER)
  list(GET CMAKE_CXX_COMPILER_LAUNCHER 0 _bom_launcher)
  get_filename_component(_bom_launcher_name "${_bom_launcher}" NAME)
  if(_bom_launcher_name STREQUAL "ccache")
    execute_process(COMMAND ${_bom_launcher} --get-config sloppiness
      OUTPUT_VARIABLE _bom_sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "," ";" _bom_sloppiness "${_bom_sloppiness}")
    list(APPEND _bom_sloppiness pch_defines time_macros)
    list(REMOVE_DUPLICATES _bom_sloppiness)
    list(REMOVE_ITEM _bom_sloppiness "")
    string(REPLACE ";" "," _bom_sloppiness "${_bom_sloppiness}")
    set(_bom_test_pch_launcher env CCACHE_SLOPPINESS=${_bom_sloppiness} ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endif()
function(_bom_test_pch_ccache target)
  if(_bom_test_pch_launcher)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${_bom_test_pch_launcher}")
  endif()
endfunction()

# The test programs' own code is compiled at -O1 in the optimised builds: it
# mostly calls the firmware, the board and the host code, which keep their
# -O2, and its files (GoogleTest's macros, large tables of cases) took most of
# the build's processor time at -O2. Their precompiled headers take the same.
set(BOM_TEST_OPTIMISE $<$<NOT:$<CONFIG:Debug>>:-O1>)

# The owners of the two headers: programs (so their code is position-
# independent as an executable's, -fPIE, like the tests') that do nothing.
function(_bom_test_pch_owner name)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/cmake/test_pch_owner.cpp)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_compile_options(${name} PRIVATE ${BOM_TEST_OPTIMISE})
  target_precompile_headers(${name} PRIVATE ${BOM_TEST_PCH_HEADERS})
  _bom_test_pch_ccache(${name})
endfunction()
if(BOM_TEST_PCH)
  _bom_test_pch_owner(bom_test_pch)
  _bom_test_pch_owner(bom_test_pch_firmware)
  target_compile_options(bom_test_pch_firmware PRIVATE -funsigned-char)
  if(BOM_SANITIZE)
    target_compile_options(bom_test_pch_firmware PRIVATE -fno-sanitize=vptr)
  endif()
endif()

# bom_build_as_test(<target> [FIRMWARE]): <target>'s sources compile as the
# test programs' do: at their optimisation, with their precompiled header
# (FIRMWARE: the one of the firmware's flags).
function(bom_build_as_test target)
  cmake_parse_arguments(P "FIRMWARE" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${BOM_TEST_OPTIMISE})
  if(NOT BOM_TEST_PCH)
    return()
  endif()
  if(P_FIRMWARE)
    target_precompile_headers(${target} REUSE_FROM bom_test_pch_firmware)
  else()
    target_precompile_headers(${target} REUSE_FROM bom_test_pch)
  endif()
  _bom_test_pch_ccache(${target})
endfunction()

# bom_test_sources_without_pch(<target> <files...>): these test files compile
# without the precompiled header. GCC 12 loses the standard library's own
# warning pragmas from a precompiled header and then reports a false
# -Warray-bounds in std::string's operator+ in them.
function(bom_test_sources_without_pch target)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

function(bom_add_test name)
  cmake_parse_arguments(T "FIRMWARE" "LABEL;TIMEOUT;PROCESSORS;COST" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "bom_add_test(${name}): LABEL is required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The sanitizers slow everything down several times (a boot to ready takes
  # minutes), and ctest --timeout cannot lengthen a test's own TIMEOUT.
  if(BOM_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${BOM_SANITIZE_TIMEOUT_SCALE}")
  endif()
  # The coverage build counts every branch, unoptimised.
  if(BOM_COVERAGE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${BOM_COVERAGE_TIMEOUT_SCALE}")
  endif()
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} bom_test_main GTest::gtest GTest::gmock)
  if(T_FIRMWARE)
    target_compile_options(${name} PRIVATE -funsigned-char)
    # Firmware classes carry no RTTI: the sanitizer's check of dynamic types
    # would need their type information.
    if(BOM_SANITIZE)
      target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
    endif()
    bom_build_as_test(${name} FIRMWARE)
  else()
    bom_build_as_test(${name})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} PROCESSORS ${T_PROCESSORS} COST ${T_COST}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES)
endfunction()
