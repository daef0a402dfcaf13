# Makes an import library that binds every export of a DLL by ordinal.
#   NM, DLLTOOL   the target's tools
#   DEF           the DLL's .def file (EXPORTS: name @ordinal)
#   DLL_NAME      the DLL the imports name
#   OBJECTS       the DLL's object files, separated by '|', whose stdcall symbols (_name@bytes)
#                 give each export's decorated name
#   WORK_DIR      where the import .def is written
#   OUTPUT        the import library
file(STRINGS "${DEF}" def_lines)
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
execute_process(COMMAND "${NM}" --defined-only -g ${OBJECTS}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on the DLL's objects")
endif()

set(import_def "LIBRARY ${DLL_NAME}\nEXPORTS\n")
set(count 0)
foreach(line IN LISTS def_lines)
  if(line MATCHES "^[ \t]*(kt_[A-Za-z_]+)[ \t]+@([0-9]+)")
    set(name ${CMAKE_MATCH_1})
    set(ordinal ${CMAKE_MATCH_2})
    if(NOT symbols MATCHES " T _${name}@([0-9]+)\n")
      message(FATAL_ERROR "no stdcall definition of ${name} in the DLL's objects")
    endif()
    string(APPEND import_def "    ${name}@${CMAKE_MATCH_1} @${ordinal} NONAME\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no export found in ${DEF}")
endif()

file(WRITE "${WORK_DIR}/BOM7300upgrade_ordinals.def" "${import_def}")
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${DLLTOOL}" --dllname "${DLL_NAME}"
                        --input-def "${WORK_DIR}/BOM7300upgrade_ordinals.def"
                        --output-lib "${OUTPUT}"
                RESULT_VARIABLE dlltool_result)
if(NOT dlltool_result EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} failed")
endif()
