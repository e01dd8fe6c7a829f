# Compares the functions that the shared library defines in its dynamic
# symbol table with the names of its version script.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${dump}")
set(exported "")
foreach(line IN LISTS lines)
  # "address type name[@@version]"; the version node itself is type A.
  if(line MATCHES "^[0-9a-f]+ ([A-Za-z]) ([^@ ]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND exported ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()
list(SORT exported)

file(READ ${EXPECTED} script)
string(REGEX MATCHALL "[a-z_]+;" names "${script}")
set(expected "")
foreach(name IN LISTS names)
  string(REPLACE ";" "" name "${name}")
  list(APPEND expected ${name})
endforeach()
list(SORT expected)

if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported: ${exported}\nexpected: ${expected}")
endif()
message(STATUS "exports exactly: ${exported}")
