# The DOS build (cmake/toolchain-dos.cmake): real-mode programs of the small
# memory model, linked by our own script into MZ executables. Included by the
# top-level CMakeLists.txt in place of the other systems' targets.
enable_language(ASM)
find_program(ZORBEK_OBJCOPY NAMES objcopy REQUIRED)
find_program(ZORBEK_NM NAMES nm REQUIRED)

set(ZORBEK_DOS_DIR ${PROJECT_SOURCE_DIR}/src/platform/dos)
set(ZORBEK_DOS_LINKER_SCRIPT ${ZORBEK_DOS_DIR}/small_model.ld)
# The compressor's work area, the largest block that ZORBEK.EXE asks for.
set(ZORBEK_DOS_LARGEST_HEAP_BLOCK 35256)
# The stack's part of the data segment.
set(ZORBEK_DOS_STACK_RESERVE 6144)

# What every DOS program links: the start file, the C functions, the 64-bit
# helpers and the int 21h services. An object library, so that the start
# file, which nothing references, is linked too.
add_library(zorbek_dos_start OBJECT ${ZORBEK_DOS_DIR}/start.S)
target_include_directories(zorbek_dos_start PRIVATE ${PROJECT_SOURCE_DIR}/src)
add_library(zorbek_dos_runtime OBJECT
  ${ZORBEK_DOS_DIR}/runtime.cpp
  ${ZORBEK_DOS_DIR}/libc.cpp
  ${ZORBEK_DOS_DIR}/libgcc.cpp
  ${ZORBEK_DOS_DIR}/services.cpp
  ${ZORBEK_DOS_DIR}/errors.cpp)
target_include_directories(zorbek_dos_runtime PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(zorbek_dos_runtime PRIVATE zorbek_warnings)
target_compile_options(zorbek_dos_runtime PRIVATE -ffunction-sections -fdata-sections
  $<$<CONFIG:Release>:-Os>)
# The C functions are what a loop would be turned into: keep gcc from
# turning theirs into calls to themselves.
set_source_files_properties(${ZORBEK_DOS_DIR}/libc.cpp ${ZORBEK_DOS_DIR}/libgcc.cpp PROPERTIES
  COMPILE_OPTIONS -fno-tree-loop-distribute-patterns)

# The library for DOS: no position-independent code (16-bit code has no
# room for its relocations), and built for small memory: its calls without a
# coder's name are the compact pair's, in work areas that fit the data
# segment, for the library and every program that uses it.
set_target_properties(implode PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_definitions(implode PUBLIC IMPLODE_SMALL_MEMORY)

# zorbek_dos_executable(TARGET NAME SOURCES... [LIBRARIES...]
#                       [LARGEST_HEAP_BLOCK bytes] [MEASURE_ONLY])
# Links NAME (e.g. ZORBEK.EXE) in this directory's build folder. The link
# fails when the code exceeds one segment or, unless MEASURE_ONLY, when the
# data segment can't hold .data, .bss, the largest heap block, the
# allocator's overhead, the stack guard and the stack reserve. NAME.budget
# records the sizes.
function(zorbek_dos_executable target name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "MEASURE_ONLY" "LARGEST_HEAP_BLOCK" "SOURCES;LIBRARIES")
  if(NOT DEFINED arg_LARGEST_HEAP_BLOCK)
    set(arg_LARGEST_HEAP_BLOCK 0)
  endif()
  set(enforced 1)
  if(arg_MEASURE_ONLY)
    set(enforced 0)
  endif()
  add_executable(${target} ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX ".elf"
    LINK_DEPENDS ${ZORBEK_DOS_LINKER_SCRIPT})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} zorbek_dos_start zorbek_dos_runtime)
  target_link_options(${target} PRIVATE -Wl,-T,${ZORBEK_DOS_LINKER_SCRIPT} -Wl,--orphan-handling=error
    -Wl,--defsym,HEAP_LARGEST=${arg_LARGEST_HEAP_BLOCK} -Wl,--defsym,BUDGET_ENFORCED=${enforced}
    -Wl,--defsym,STACK_RESERVE=${ZORBEK_DOS_STACK_RESERVE}
    -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${ZORBEK_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${CMAKE_CURRENT_BINARY_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -DELF=$<TARGET_FILE:${target}> -DEXE=${CMAKE_CURRENT_BINARY_DIR}/${name}
      -DNM=${ZORBEK_NM} -DOUT=${CMAKE_CURRENT_BINARY_DIR}/${name}.budget
      -P ${PROJECT_SOURCE_DIR}/cmake/dos-budget.cmake
    VERBATIM)
endfunction()

# Every platform's layer defines what only its system needs.
add_compile_definitions(ZORBEK_PLATFORM_DOS)
# A DOS console gets no status line: its calls compile to nothing.
add_compile_definitions(ZORBEK_NO_PROGRESS)

# The program: the same sources as on the other systems, the DOS platform
# layer among them (src/CMakeLists.txt). DOS_SOURCES.size lists what each
# object of them and of the library takes of the two segments.
add_subdirectory(src)
find_program(ZORBEK_SIZE NAMES size REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/DOS_SOURCES.size
  COMMAND ${CMAKE_COMMAND} -DSIZE=${ZORBEK_SIZE} -DOUT=${CMAKE_BINARY_DIR}/DOS_SOURCES.size
    "-DARCHIVES=$<TARGET_FILE:zorbek_core>;$<TARGET_FILE:implode>"
    -P ${PROJECT_SOURCE_DIR}/cmake/dos-budget.cmake
  DEPENDS zorbek_core implode $<TARGET_FILE:zorbek_core> $<TARGET_FILE:implode>
    ${PROJECT_SOURCE_DIR}/cmake/dos-budget.cmake VERBATIM)
add_custom_target(zorbek_dos_source_sizes ALL DEPENDS ${CMAKE_BINARY_DIR}/DOS_SOURCES.size)

add_subdirectory(tools/dos)
if(ZORBEK_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/dos)
endif()
