# Run by CPack on the Debian package's files before it packs them: drops the
# compilers' .comment and .note sections from the stripped programs (as
# Debian's own packages do) and adds the package's lintian overrides.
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
