# Build for real-mode MS-DOS, small memory model, with the host's g++ and
# binutils alone:
#   cmake -S . -B build/dos -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-dos.cmake
# gcc's -m16 makes 32-bit code with operand and address prefixes that runs in
# real mode on a 386 or later. The program brings its own start file, C
# functions and 64-bit helpers (src/platform/dos), and its own linker script
# lays out the MZ executable (cmake/dos.cmake). The libstdc++ headers need
# the 32-bit C library headers (Debian's libc6-dev-i386), of which only
# declarations are used: nothing of a C library is linked.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(ZORBEK_DOS ON)

find_program(ZORBEK_HOST_CXX NAMES g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${ZORBEK_HOST_CXX})
set(CMAKE_ASM_COMPILER ${ZORBEK_HOST_CXX})
# The compiler test links no program: there is no C library to link it with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# -fno-pic: Debian's default PIE code needs relocations that 16-bit code
# can't hold. No exceptions, no RTTI, no guarded statics: no run-time support
# for them exists. A 4-byte stack alignment: nothing needs more, and the
# stack is a few KiB. No stack protector: there is no thread area to keep its
# canary in (the stack has a guard word of its own).
set(ZORBEK_DOS_FLAGS "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic \
-fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-stack-protector -mpreferred-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "${ZORBEK_DOS_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os -DNDEBUG")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--build-id=none")
