# cmake -DLIBRARY= -DEXPECTED= -P exports.cmake
#
# The shared library's binary interface is what it exports: every entry point
# of the header, and nothing else, since a program could come to depend on
# any symbol it sees. EXPECTED lists the entry points, one demangled
# signature a line; a symbol missing from the library or one the list does
# not name fails. Its SONAME is the interface's major version.
cmake_minimum_required(VERSION 3.20)

set(failures 0)
macro(fail)
  message(SEND_ERROR ${ARGN})
  math(EXPR failures "${failures} + 1")
endmacro()

execute_process(COMMAND nm -D -C --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -D failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "ADDRESS TYPE NAME": every entry point is a function in the text section.
  if(NOT line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.+)$")
    message(FATAL_ERROR "cannot read the nm line: ${line}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL "T")
    fail( "exported, not as a function (${CMAKE_MATCH_1}): ${CMAKE_MATCH_2}")
  endif()
  list(APPEND exported "${CMAKE_MATCH_2}")
endforeach()

file(STRINGS ${EXPECTED} expected)
foreach(symbol IN LISTS exported)
  if(NOT symbol IN_LIST expected)
    fail( "exported but no entry point: ${symbol}")
  endif()
endforeach()
foreach(symbol IN LISTS expected)
  if(NOT symbol IN_LIST exported)
    fail( "entry point not exported: ${symbol}")
  endif()
endforeach()

execute_process(COMMAND readelf -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[libimplode\\.so\\.${SOVERSION}\\]")
  fail( "${LIBRARY} lacks the SONAME libimplode.so.${SOVERSION}")
endif()
if(failures EQUAL 0)
  list(LENGTH exported count)
  message(STATUS "${LIBRARY}: ${count} entry points exported, nothing else")
endif()
