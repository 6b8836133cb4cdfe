# Install rules: the program and its manual page, and the implode library
# with its CMake package and pkg-config file, for other projects to use.
#
#   cmake --install BUILD [--prefix DIR]        (DESTDIR=... stages the tree)
#
# bin/zorbek, share/man/man1/zorbek.1, include/implode/implode.h,
# lib/libimplode.a, lib/libimplode.so.1.x with its links, lib/cmake/implode/
# (config, version, targets) and lib/pkgconfig/implode.pc. GNUInstallDirs
# decides the directory names, so distributions may move them.
#
# Three components, one for each Debian package (cmake/debian.cmake):
# program (zorbek), runtime (libimplode1: the shared object and its SONAME
# link) and development (libimplode-dev: everything a build of another
# project needs).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(zorbek_root ${CMAKE_CURRENT_LIST_DIR}/..)
set(implode_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/implode)

# The program and its manual.
install(TARGETS zorbek
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${zorbek_root}/man/zorbek.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)

# The library: the archive, the shared object, the one public header, and the
# exported targets implode::implode (static) and implode::implode_shared.
set(implode_targets implode)
if(TARGET implode_shared)
  list(APPEND implode_targets implode_shared)
endif()
# A shared object is mapped, never run, so it is not executable.
install(TARGETS ${implode_targets} EXPORT implodeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${zorbek_root}/lib/implode/include/implode/implode.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/implode COMPONENT development)
install(EXPORT implodeTargets
  NAMESPACE implode::
  FILE implodeTargets.cmake
  DESTINATION ${implode_config_dir} COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/implodeConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/implodeConfig.cmake
  INSTALL_DESTINATION ${implode_config_dir})
# The stream format does not change between versions; the API is fixed within
# a major version.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/implodeConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/implodeConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/implodeConfigVersion.cmake
  DESTINATION ${implode_config_dir} COMPONENT development)

# pkg-config: implode.pc names the directories it was installed into, which
# --prefix and packaging choose only at install time, so it is written then.
# It links the shared library where there is one, as pkg-config users expect.
# Each directory is written relative to ${prefix} unless it was set absolute.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(implode_pc_${dir} "${CMAKE_INSTALL_${dir}}")
    set(implode_pc_install_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(implode_pc_${dir} "\\\${prefix}/${CMAKE_INSTALL_${dir}}")
    set(implode_pc_install_${dir} "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
install(CODE "
  set(pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(pc_libdir \"${implode_pc_LIBDIR}\")
  set(pc_includedir \"${implode_pc_INCLUDEDIR}\")
  set(pc_version \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/implode.pc.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/implode.pc\" @ONLY)
  file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/implode.pc\"
       DESTINATION \"${implode_pc_install_LIBDIR}/pkgconfig\")
" COMPONENT development)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
endif()
