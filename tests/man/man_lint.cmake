# cmake -DTOOL=mandoc|groff -DPROGRAM=path -DPAGE=zorbek.1 -P man_lint.cmake
# Fails on a missing linter, a non-zero status, or any output at all: groff
# reports its warnings with status 0.
if(NOT PROGRAM OR NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "${TOOL} is not installed (Debian: apt-get install mandoc groff-base)")
endif()
if(TOOL STREQUAL "mandoc")
  set(command ${PROGRAM} -T lint -W warning ${PAGE})
else()
  set(command ${PROGRAM} -ww -z -man ${PAGE})
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  string(REPLACE ";" " " shown "${command}")
  message(FATAL_ERROR "${shown}: status ${rc}\n${out}${err}")
endif()
message(STATUS "${TOOL}: no warnings")
