# Run by CPack (CPACK_POST_BUILD_SCRIPTS) once the Debian packages are made.
# CPack gives a package with a shared object maintainer scripts that run
# ldconfig; Debian's way is the ldconfig trigger, which dpkg runs once after
# all packages of a run are unpacked. So the runtime package is opened up,
# its two scripts are replaced by a triggers file, and it is packed again
# with the same contents (owner and group root, as CPack has them).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(dpkg_deb dpkg-deb REQUIRED)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed: ${command}")
  endif()
endfunction()

set(found FALSE)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  if(NOT name MATCHES "^${CPACK_ZORBEK_DEBIAN_RUNTIME_PACKAGE}_")
    continue()
  endif()
  set(found TRUE)
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/trigger-tree)
  file(REMOVE_RECURSE ${tree})
  run(${dpkg_deb} --raw-extract ${deb} ${tree})
  file(READ ${tree}/DEBIAN/postinst postinst)
  if(NOT postinst MATCHES "\n\tldconfig\n")
    message(FATAL_ERROR "${name}: its postinst does more than run ldconfig:\n${postinst}")
  endif()
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  file(WRITE ${tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
  run(${dpkg_deb} --root-owner-group --build ${tree} ${deb})
  file(REMOVE_RECURSE ${tree})
endforeach()
if(NOT found)
  message(FATAL_ERROR "no ${CPACK_ZORBEK_DEBIAN_RUNTIME_PACKAGE} package among: ${CPACK_PACKAGE_FILES}")
endif()
