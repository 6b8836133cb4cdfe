# Install rules: the program and its manual page, and the implode library as a
# component that other projects find with find_package(implode CONFIG).
#
#   cmake --install BUILD [--prefix DIR]        (DESTDIR=... stages the tree)
#
# bin/zorbek, share/man/man1/zorbek.1, include/implode/implode.h,
# lib/libimplode.a and lib/cmake/implode/ (config, version, targets).
# GNUInstallDirs decides the directory names, so distributions may move them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(zorbek_root ${CMAKE_CURRENT_LIST_DIR}/..)
set(implode_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/implode)

# The program and its manual.
install(TARGETS zorbek
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${zorbek_root}/man/zorbek.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)

# The library: the archive, its one public header, and the exported target.
install(TARGETS implode EXPORT implodeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(FILES ${zorbek_root}/lib/implode/include/implode/implode.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/implode COMPONENT library)
install(EXPORT implodeTargets
  NAMESPACE implode::
  FILE implodeTargets.cmake
  DESTINATION ${implode_config_dir} COMPONENT library)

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
  DESTINATION ${implode_config_dir} COMPONENT library)
