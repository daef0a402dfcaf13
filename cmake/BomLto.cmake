# Link-time optimisation for the virtual board's own programs.
#
# The firmware reaches the board through a link seam (its register and
# kernel calls are plain functions the board answers) and runs them millions
# of times a second of virtual time. Optimised across that seam, printer-sim
# and the benches run the firmware markedly faster.
#
# Those programs link copies of the project's libraries built for the
# optimised link (the same sources and settings, named <library>_lto); the
# test programs keep the ordinary libraries, since optimising the whole
# firmware again at each of their links would cost more than it saves.
option(BOM_LTO "Link printer-sim and the benches with link-time optimisation" ON)

set(BOM_LTO_ACTIVE OFF)
if(BOM_LTO AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT BOM_SANITIZE AND NOT BOM_FUZZ
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(BOM_LTO_ACTIVE ON)
endif()

# The name to link in place of `item` (a library, a target or a
# generator expression around one) in an optimised program.
function(_bom_lto_item item out)
  set(name "${item}")
  if(name MATCHES "^\\$<LINK_ONLY:(.*)>$")
    set(name "${CMAKE_MATCH_1}")
  endif()
  if(TARGET "${name}")
    get_target_property(type "${name}" TYPE)
    get_target_property(imported "${name}" IMPORTED)
    if(NOT imported AND type MATCHES "^(STATIC|INTERFACE)_LIBRARY$")
      _bom_lto_copy("${name}")
      string(REPLACE "${name}" "${name}_lto" item "${item}")
    endif()
  endif()
  set(${out} "${item}" PARENT_SCOPE)
endfunction()

# `items`, each library the project builds replaced by its copy.
function(_bom_lto_items items out)
  set(result "")
  foreach(item IN LISTS items)
    _bom_lto_item("${item}" mapped)
    list(APPEND result "${mapped}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Gives the copy of `lib` the library's own values of the properties named.
function(_bom_lto_take lib)
  foreach(property IN LISTS ARGN)
    get_target_property(value ${lib} ${property})
    if(value)
      set_property(TARGET ${lib}_lto PROPERTY ${property} "${value}")
    endif()
  endforeach()
endfunction()

# Gives the copy of `lib` the library's links of `property`, each to its
# optimised copy where the project builds it.
function(_bom_lto_take_links lib property)
  get_target_property(links ${lib} ${property})
  if(links)
    _bom_lto_items("${links}" mapped)
    set_property(TARGET ${lib}_lto PROPERTY ${property} "${mapped}")
  endif()
endfunction()

function(_bom_lto_copy lib)
  if(TARGET ${lib}_lto)
    return()
  endif()
  get_target_property(type ${lib} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    add_library(${lib}_lto INTERFACE)
  else()
    get_target_property(sources ${lib} SOURCES)
    get_target_property(dir ${lib} SOURCE_DIR)
    set(absolute "")
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}")
      list(APPEND absolute "${source}")
    endforeach()
    add_library(${lib}_lto STATIC EXCLUDE_FROM_ALL ${absolute})
    set_target_properties(${lib}_lto PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
    _bom_lto_take(${lib} COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES CXX_STANDARD)
    _bom_lto_take_links(${lib} LINK_LIBRARIES)
  endif()
  _bom_lto_take(${lib} INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS INTERFACE_INCLUDE_DIRECTORIES
                INTERFACE_LINK_OPTIONS)
  _bom_lto_take_links(${lib} INTERFACE_LINK_LIBRARIES)
endfunction()

# bom_link_time_optimised(<program>...): links each program with the
# optimised copies of the project's libraries. Called once every library
# has all its sources (at the end of the top-level CMakeLists.txt).
function(bom_link_time_optimised)
  if(NOT BOM_LTO_ACTIVE)
    return()
  endif()
  foreach(program IN LISTS ARGN)
    get_target_property(links ${program} LINK_LIBRARIES)
    _bom_lto_items("${links}" mapped)
    set_property(TARGET ${program} PROPERTY LINK_LIBRARIES "${mapped}")
    set_target_properties(${program} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endforeach()
endfunction()
