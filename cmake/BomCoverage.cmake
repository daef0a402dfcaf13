# Coverage build (the `coverage` preset, scripts/coverage): every object
# counts what it executes (gcov's counters, --coverage), for a list of the
# functions no test runs. It is for looking: nothing here sets a figure a
# build must reach.
#
# A process writes its counts when it ends normally (exit, a return from
# main, an exec). The board's boots and the tests' forked copies end by
# _exit, which writes nothing: in this build every program and library links
# with _exit wrapped (-Wl,--wrap=_exit) by one that first writes the counts.
# A process killed by SIGKILL (a test's child left running at the end, a
# printer that did not stop within its time) still loses its counts.
option(BOM_COVERAGE "Build with gcov's coverage counters (the coverage preset)" OFF)
set(BOM_COVERAGE_TIMEOUT_SCALE 3 CACHE STRING "Factor on every test's time limit in a coverage build")

if(BOM_COVERAGE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "BOM_COVERAGE needs GCC (gcov)")
  endif()
  if(BOM_SANITIZE OR BOM_FUZZ)
    message(FATAL_ERROR "BOM_COVERAGE builds without the sanitizers and the fuzzer")
  endif()
  add_compile_options(--coverage)
  add_link_options(--coverage -Wl,--wrap=_exit)
  # Defined before link_libraries(), so that it does not link itself.
  add_library(bom_coverage_exit STATIC ${CMAKE_CURRENT_LIST_DIR}/coverage_exit.c)
  link_libraries(bom_coverage_exit)
endif()
