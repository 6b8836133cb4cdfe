# The implode library as a shared object, libimplode.so.1, beside the static
# library: target implode_shared, exported as implode::implode_shared. It is
# built from the static library's sources, so the two never differ in what
# they do; the program links the static one, so a package stays one file.
#
# Only the entry points that the header marks IMPLODE_API are exported; every
# inner function is hidden, so it can change without touching the binary
# interface.
#
# Included from lib/implode/CMakeLists.txt: source-file properties (explode
# at -O2, the pipeline without exceptions) are set per directory.

# mingw builds no DLL, and the 16-bit build links no shared objects.
if(WIN32 OR CMAKE_SYSTEM_NAME STREQUAL "Generic")
  set(implode_shared_default OFF)
else()
  set(implode_shared_default ON)
endif()
option(IMPLODE_BUILD_SHARED "Build libimplode.so.1 beside the static library" ${implode_shared_default})
if(NOT IMPLODE_BUILD_SHARED)
  return()
endif()

# The major version of the binary interface, the N of libimplode.so.N and of
# the package libimplodeN. It goes up whenever a constant, enum or struct of
# the header changes, or an entry point changes its signature or goes away;
# new entry points and constants keep it. tests/install/abi_test.cpp holds
# the header to the values of this number, and tests/install/
# exported_symbols.txt lists the entry points the library exports.
set(IMPLODE_SOVERSION 1)

get_target_property(implode_sources implode SOURCES)
add_library(implode_shared SHARED ${implode_sources})
add_library(implode::implode_shared ALIAS implode_shared)
# Compiled as the static library is, with its include directories,
# definitions and options; and offering programs the same interface.
target_include_directories(implode_shared PRIVATE $<TARGET_PROPERTY:implode,INCLUDE_DIRECTORIES>)
target_compile_definitions(implode_shared PRIVATE $<TARGET_PROPERTY:implode,COMPILE_DEFINITIONS>)
target_compile_options(implode_shared PRIVATE $<TARGET_PROPERTY:implode,COMPILE_OPTIONS>)
target_include_directories(implode_shared INTERFACE
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(implode_shared PUBLIC cxx_std_20)
target_link_libraries(implode_shared PRIVATE $<BUILD_INTERFACE:zorbek_warnings>)
set_target_properties(implode_shared PROPERTIES
  OUTPUT_NAME implode
  SOVERSION ${IMPLODE_SOVERSION}
  VERSION ${IMPLODE_SOVERSION}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
# Every symbol resolved at link time (no undefined reference waits for the
# program to supply it), no library needed that the code does not use, and
# relocations read-only once loaded.
target_link_options(implode_shared PRIVATE -Wl,-z,defs -Wl,--as-needed -Wl,-z,relro -Wl,-z,now)
