# cmake -DSOURCE_DIR= -DBUILD_DIR= -DWORK_DIR= -DCONFIG= -DCXX_COMPILER=
#       [-DSANITIZE=address,undefined] -P install_test.cmake
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}")
  endif()
endfunction()

function(expect_files root)
  foreach(f bin/zorbek share/man/man1/zorbek.1 include/implode/implode.h lib/libimplode.a
            lib/libimplode.so.1 lib/libimplode.so lib/pkgconfig/implode.pc
            lib/cmake/implode/implodeConfig.cmake lib/cmake/implode/implodeConfigVersion.cmake
            lib/cmake/implode/implodeTargets.cmake)
    if(NOT EXISTS ${root}/${f})
      message(FATAL_ERROR "not installed: ${root}/${f}")
    endif()
  endforeach()
endfunction()

function(expect_same a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${a} and ${b} differ")
  endif()
endfunction()

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

# 1. Into a prefix, then staged below DESTDIR.
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})
expect_files(${prefix})
expect_same(${SOURCE_DIR}/man/zorbek.1 ${prefix}/share/man/man1/zorbek.1)
expect_same(${SOURCE_DIR}/lib/implode/include/implode/implode.h ${prefix}/include/implode/implode.h)
set(ENV{DESTDIR} ${WORK_DIR}/stage)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /opt/zorbek ${config_args})
unset(ENV{DESTDIR})
expect_files(${WORK_DIR}/stage/opt/zorbek)

# 2. Test data: binary and text, a few hundred KiB.
set(data ${WORK_DIR}/DATA.BIN)
execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${prefix}/bin/zorbek ${prefix}/lib/libimplode.a
                  ${prefix}/share/man/man1/zorbek.1 ${prefix}/include/implode/implode.h
                OUTPUT_FILE ${data} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot build the test data")
endif()

# 3. The installed program packs the data, and the package unpacks it.
set(run_dir ${WORK_DIR}/run)
file(MAKE_DIRECTORY ${run_dir})
file(COPY ${data} DESTINATION ${run_dir})
execute_process(COMMAND ${prefix}/bin/zorbek INFILE=DATA.BIN OUTFILE=PKG
                WORKING_DIRECTORY ${run_dir} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${run_dir}/PKG)
  message(FATAL_ERROR "the installed zorbek did not pack (status ${rc})")
endif()
execute_process(COMMAND ${run_dir}/PKG INFILE=PKG OUTFILE=COPY.BIN
                WORKING_DIRECTORY ${run_dir} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the package did not unpack (status ${rc})")
endif()
expect_same(${data} ${run_dir}/COPY.BIN)
if(EXISTS ${run_dir}/TEMPFILE)
  message(FATAL_ERROR "TEMPFILE left behind after a successful run")
endif()

# 4. The example, built against the prefix alone, in both directions. A
# sanitizer build's library needs the sanitizer runtimes at link time.
set(example_args -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
if(SANITIZE)
  list(APPEND example_args -DCMAKE_CXX_FLAGS=-fsanitize=${SANITIZE}
       -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/example ${example_args})
file(STRINGS ${WORK_DIR}/example/CMakeCache.txt found REGEX "^implode_DIR:PATH=")
if(NOT found STREQUAL "implode_DIR:PATH=${prefix}/lib/cmake/implode")
  message(FATAL_ERROR "the example found implode elsewhere: ${found}")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/example)
run(${WORK_DIR}/example/implode_file c ${data} ${WORK_DIR}/data.imp)
file(READ ${WORK_DIR}/data.imp header LIMIT 2 HEX)
if(NOT header STREQUAL "0006")
  message(FATAL_ERROR "the stream begins with ${header}, not 0006")
endif()
run(${WORK_DIR}/example/implode_file x ${WORK_DIR}/data.imp ${WORK_DIR}/data.out)
expect_same(${data} ${WORK_DIR}/data.out)
# The one-shot calls: a round trip between memory buffers.
execute_process(COMMAND ${WORK_DIR}/example/implode_memory ${data} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES ", identical\n$")
  message(FATAL_ERROR "implode_memory failed (${rc}): ${out}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "installed program, manual, library and example: all good")
