# The shared library's dynamic symbol table defines exactly the interface's
# nine functions on 64-bit hosts, and on 32-bit hosts those nine and
# filename_select64 (the filter for the large-file struct dirent); the
# version script names the nine and filename_select64; and no symbol of
# the library is a test hook.
#   -DLIBRARY=libsysmgrcmi.so.1 -DEXPECTED=sysmgrcmi.map -DPOINTER_SIZE=4|8
set(interface
  filename_select fscm_status_clean fscm_status_next_get
  sysmgrcmi_core_uri_to_path sysmgrcmi_dir_get sysmgrcmi_get_core_entry
  sysmgrcmi_redundancy_mode_get sysmgrcmi_set_swover_cfg
  sysmgrcmi_supstate_get)
set(expected ${interface})
if(POINTER_SIZE EQUAL 4)
  list(APPEND expected filename_select64)
elseif(NOT POINTER_SIZE EQUAL 8)
  message(FATAL_ERROR "POINTER_SIZE is '${POINTER_SIZE}', not 4 or 8")
endif()
list(SORT expected)

find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${dump}")
set(exported "")
foreach(line IN LISTS lines)
  # "address type name@@version"; the version node itself is type A.
  if(line MATCHES "^[0-9a-f]+ ([A-Za-z]) ([^@ ]+)(@@?([A-Za-z0-9_]+))?$")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      if(NOT CMAKE_MATCH_4 STREQUAL "SYSMGRCMI_1")
        message(FATAL_ERROR "${CMAKE_MATCH_2} has version '${CMAKE_MATCH_4}', not SYSMGRCMI_1")
      endif()
      list(APPEND exported ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported: ${exported}\nexpected: ${expected}")
endif()

# No test hook in the library, exported or not: the test control
# (src/testing) and any *_for_testing function are linked only into the
# test programs.  The whole symbol table, demangled.
execute_process(COMMAND ${NM} -C --defined-only ${LIBRARY}
  OUTPUT_VARIABLE all_symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL
  "[^\n]*(sysmgrcmi::testing::|test_control|_for_testing)[^\n]*"
  hooks "${all_symbols}")
if(hooks)
  message(FATAL_ERROR "test hooks in ${LIBRARY}:\n${hooks}")
endif()

# The version script's global names.
file(READ ${EXPECTED} script)
string(REGEX REPLACE "/\\*([^*]|\\*[^/])*\\*/" "" script "${script}")
string(REGEX MATCH "global:([^}]*)local:" globals "${script}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*;" names "${CMAKE_MATCH_1}")
set(scripted "")
foreach(name IN LISTS names)
  string(REPLACE ";" "" name "${name}")
  if(NOT name STREQUAL "")
    list(APPEND scripted ${name})
  endif()
endforeach()
list(SORT scripted)
set(all ${interface} filename_select64)
list(SORT all)
if(NOT scripted STREQUAL all)
  message(FATAL_ERROR "version script names: ${scripted}\nexpected: ${all}")
endif()
message(STATUS "exports exactly: ${exported}")
