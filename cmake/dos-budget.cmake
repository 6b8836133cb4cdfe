# What a DOS program takes of its two 64 KiB segments, from the linked ELF
# file (cmake -DELF= -DEXE= -DNM= -DOUT= -P): the code, and the data
# segment's budget as the linker script lays it out. Or, with -DSIZE= and
# -DARCHIVES=, what each object of some archives takes, as `size` tells
# (its GNU format counts read-only data as data, where DOS has it).
if(DEFINED ARCHIVES)
  execute_process(COMMAND ${SIZE} --format=gnu -t ${ARCHIVES} OUTPUT_VARIABLE sizes RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "size failed on ${ARCHIVES}")
  endif()
  file(WRITE ${OUT} "${sizes}")
  return()
endif()

execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${ELF}")
endif()
foreach(name __code_size __data_size __bss_start __bss_end __heap_start __heap_end HEAP_LARGEST
    HEAP_OVERHEAD GUARD_SIZE STACK_RESERVE BUDGET_ENFORCED)
  if(NOT symbols MATCHES "([0-9a-f]+) [aAbBdDtT] ${name}\n")
    message(FATAL_ERROR "${ELF} has no symbol ${name}")
  endif()
  math(EXPR ${name} "0x${CMAKE_MATCH_1}")
endforeach()
file(SIZE ${EXE} file_size)
math(EXPR bss "${__bss_end} - ${__bss_start}")
math(EXPR static "${__bss_end}")
math(EXPR heap_room "${__heap_end} - ${__heap_start}")
math(EXPR total "${__bss_end} + ${HEAP_LARGEST} + ${HEAP_OVERHEAD} + ${GUARD_SIZE} + ${STACK_RESERVE}")
math(EXPR spare "65536 - ${total}")
get_filename_component(name ${EXE} NAME)
if(spare LESS 0)
  set(verdict "does not fit")
else()
  set(verdict "fits")
endif()
if(NOT BUDGET_ENFORCED)
  set(verdict "${verdict} (measured only)")
endif()
set(table "${name}: ${file_size} bytes
code segment: ${__code_size} of 65536
data segment:
  .data and read-only data  ${__data_size} (from offset 0)
  .bss                      ${bss}
  largest heap block        ${HEAP_LARGEST}
  allocator overhead        ${HEAP_OVERHEAD}
  stack guard               ${GUARD_SIZE}
  stack reserve             ${STACK_RESERVE}
  total                     ${total} of 65536, ${verdict}; ${spare} to spare
  heap as laid out          ${heap_room}
")
file(WRITE ${OUT} "${table}")
message(STATUS "${table}")
