# Debian packages, made by CPack from the install rules' three components:
#
#   cmake -S . -B build/deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build/deb -j
#   (cd build/deb && cpack -G DEB)
#
# zorbek (the program and its manual), libimplodeN (the shared object, with
# its shlibs file and ldconfig trigger) and libimplode-dev (header, static
# library, .so link, CMake package and pkg-config file), all at the project's
# version. Dependencies come from the binaries through dpkg-shlibdeps. Each
# package gets the copyright file and the compressed changelog of
# cmake/debian/, and the manual page is compressed, as Debian's policy asks:
# cmake/debian/prepare.cmake does that in CPack's staging tree, so a plain
# install keeps its plain files.
if(NOT TARGET implode_shared)
  return() # the packages are made of the shared library's build
endif()

set(CPACK_PACKAGE_NAME zorbek)
set(CPACK_PACKAGE_VENDOR "The zorbek developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "zorbek developers <zorbek@example.org>")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the binaries need; a shlibs file for programs
# that link libimplode, accepting this version or any later one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# libimplode-dev depends on libimplodeN of exactly its own version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)

get_target_property(implode_soversion implode_shared SOVERSION)
set(implode_runtime_package libimplode${implode_soversion})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME zorbek)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${implode_runtime_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libimplode-dev)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)

# Descriptions: the synopsis, then the long description.
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "self-extracting file packer
zorbek packs one file into a single-file package that unpacks itself: the
package is a copy of the program, the file compressed as an implode stream,
and a trailer with the file's length and CRC-32. A copy of zorbek packs,
and a package unpacks, both run with INFILE= and OUTFILE= on the command
line; a damaged package refuses to unpack.")
set(implode_about "The implode library compresses and expands the implode stream format: a
fixed-code LZ77 format with 1, 2 or 4 KiB dictionaries and binary or
ASCII literals. It keeps all its state in a work area of the caller's,
does all input and output through two callbacks, and allocates nothing.")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "implode stream coder - shared library
${implode_about}
.
This package holds the shared library.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "implode stream coder - development files
${implode_about}
.
This package holds the header, the static library, and the CMake package
and pkg-config file that find the library.")

# The staging tree is finished off before it is packed; the checks there
# need to know how the build was configured.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/prepare.cmake)
# CPack runs ldconfig from maintainer scripts of its own; Debian has the
# library package activate the ldconfig trigger instead, which the packed
# runtime package is given afterwards.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/trigger.cmake)
set(CPACK_ZORBEK_DEBIAN_RUNTIME_PACKAGE ${implode_runtime_package})
set(CPACK_ZORBEK_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_ZORBEK_DEBIAN_BUILD_TYPE ${CMAKE_BUILD_TYPE})
set(CPACK_ZORBEK_DEBIAN_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_ZORBEK_DEBIAN_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_ZORBEK_DEBIAN_STRIP ${CMAKE_STRIP})
set(CPACK_ZORBEK_DEBIAN_PACKAGES "program=zorbek;runtime=${implode_runtime_package};development=libimplode-dev")

include(CPack)
