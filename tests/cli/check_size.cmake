# Fails when the file EXE is larger than LIMIT bytes.
file(SIZE ${EXE} size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${EXE} is ${size} bytes, over the limit of ${LIMIT}")
endif()
message(STATUS "${EXE}: ${size} bytes (limit ${LIMIT})")
