# Cross build for 64-bit Windows with mingw-w64 on a Debian host:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
# The -posix compilers: with the win32 thread model std::mutex and GoogleTest
# do not compile.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZORBEK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZORBEK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORBEK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORBEK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZORBEK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Cross-built tests run under Wine, in a prefix of their own inside the build
# tree so that a test run never touches the user's ~/.wine.
find_program(ZORBEK_WINE wine)
if(ZORBEK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all ${ZORBEK_WINE})
endif()

# Every program static, so that it runs with the system's DLLs alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
