# Run by CPack on the Debian package's files before it packs them: drops the
# compilers' .comment and .note sections from the stripped programs (as
# Debian's own packages do) and adds the package's lintian overrides; in a
# cross build, finds the package's dependencies from the programs.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*")
foreach(program ${programs})
  execute_process(COMMAND "${CPACK_TOOLS_OBJCOPY}" --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy could not clean ${program}")
  endif()
endforeach()
set(overrides "${CPACK_TEMPORARY_DIRECTORY}/usr/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_TOOLS_LINTIAN_OVERRIDES}" "${overrides}/${CPACK_PACKAGE_NAME}")

if(CPACK_TOOLS_CROSS_LIBRARIES)
  # dpkg-shlibdeps reads debian/control from the folder it runs in: one of
  # its own beside the package's files.
  set(scratch "${CPACK_TEMPORARY_DIRECTORY}-shlibdeps")
  file(MAKE_DIRECTORY "${scratch}/debian")
  file(TOUCH "${scratch}/debian/control")
  execute_process(COMMAND dpkg-shlibdeps -l${CPACK_TOOLS_CROSS_LIBRARIES} -O ${programs}
                  WORKING_DIRECTORY "${scratch}"
                  OUTPUT_VARIABLE found ERROR_VARIABLE complaints RESULT_VARIABLE status)
  file(REMOVE_RECURSE "${scratch}")
  if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of the programs: ${complaints}")
  endif()
  # libc6:s390x (>= 2.36) is libc6 (>= 2.36) for a package of that architecture.
  string(REGEX REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}( |,|$)" "\\1" CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
