# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staging tree of the Debian
# packages, after the install rules and before the packing, to give the tree
# what Debian's policy asks of a package: usr/share/doc/PACKAGE/copyright and
# changelog.gz in every package, manual pages compressed, shared objects
# stripped of everything but what the dynamic linker needs. gzip -9n: the
# archive records no name and no time, so the same sources give the same
# packages. (The program is stripped when it is linked, and stays as built.)
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# Debian's paths: /usr, with the multiarch library directory that
# GNUInstallDirs picks for that prefix; and stripped binaries.
if(NOT CPACK_ZORBEK_DEBIAN_INSTALL_PREFIX STREQUAL "/usr" OR NOT CPACK_ZORBEK_DEBIAN_BUILD_TYPE STREQUAL "Release")
  message(FATAL_ERROR "Debian packages come from a Release build configured with "
    "-DCMAKE_INSTALL_PREFIX=/usr; this one is '${CPACK_ZORBEK_DEBIAN_BUILD_TYPE}' for "
    "'${CPACK_ZORBEK_DEBIAN_INSTALL_PREFIX}'")
endif()
find_program(gzip gzip REQUIRED)
set(strip ${CPACK_ZORBEK_DEBIAN_STRIP})

function(gzip_file path)
  execute_process(COMMAND ${gzip} -9nf ${path} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${path}")
  endif()
endfunction()

foreach(entry IN LISTS CPACK_ZORBEK_DEBIAN_PACKAGES)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  if(NOT IS_DIRECTORY ${root})
    message(FATAL_ERROR "no staging tree for ${component} in ${root}")
  endif()
  set(doc ${root}/share/doc/${package})
  file(MAKE_DIRECTORY ${doc})
  configure_file(${CPACK_ZORBEK_DEBIAN_DIR}/copyright ${doc}/copyright COPYONLY)
  configure_file(${CPACK_ZORBEK_DEBIAN_DIR}/changelog ${doc}/changelog COPYONLY)
  gzip_file(${doc}/changelog)
  file(GLOB_RECURSE pages ${root}/${CPACK_ZORBEK_DEBIAN_MANDIR}/*)
  foreach(page IN LISTS pages)
    if(NOT page MATCHES "[.]gz$")
      gzip_file(${page})
    endif()
  endforeach()
  file(GLOB_RECURSE objects ${root}/*.so.*)
  foreach(object IN LISTS objects)
    if(NOT IS_SYMLINK ${object})
      execute_process(COMMAND ${strip} --strip-unneeded --remove-section=.comment
                        --remove-section=.note ${object} RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "strip failed on ${object}")
      endif()
    endif()
  endforeach()
endforeach()
