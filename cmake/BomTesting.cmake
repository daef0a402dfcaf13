# bom_add_test(<name> LABEL <unit|system|e2e> SOURCES <files...> [LIBS <targets...>] [FIRMWARE]
#              [TIMEOUT <s>] [PROCESSORS <n>])
#
# One GoogleTest executable; every test case becomes its own CTest test (so
# each system test runs in its own process, with its own board), labelled.
# FIRMWARE builds the test sources with the firmware flags, for tests that
# include firmware headers with the firmware's char signedness.
# PROCESSORS reserves that many of CTest's parallel slots for each case, for
# tests that run several paced processes against the wall clock. Under
# BOM_SANITIZE the time limit is BOM_SANITIZE_TIMEOUT_SCALE times longer.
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

function(bom_add_test name)
  cmake_parse_arguments(T "FIRMWARE" "LABEL;TIMEOUT;PROCESSORS" "SOURCES;LIBS" ${ARGN})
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
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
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
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} PROCESSORS ${T_PROCESSORS}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES)
endfunction()
