# Packages made by CPack from this build: cmake --build <build folder> --target package
# Each host adds its generator; what is set before that holds for all of them.
# The last line is the README's, for a POSIX shell: its backslash is
# doubled here and once more for CPack, which reads the text again.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "ploc finds the first occurrence of one file's whole contents inside another,"
  "pach overwrites a file in place from a position with another file's contents,"
  "and sizr tells the size of a file found by name or wildcard. They report in"
  "lines such as SET PLOC=17 that a batch file captures and CALLs. A POSIX shell"
  "takes the value from the line, which ends with CR LF, in one step:"
  "PLOC=$(ploc sig.bin game.exe | tr -d '\\\\r' | sed -n 's/^SET PLOC=//p')")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# Who answers for the package: the project, wherever and by whomever it is
# built; whoever hands on a package of their own sets their name here.
set(TOOLS_PACKAGE_MAINTAINER "byte-tools maintainers <maintainers@byte-tools.invalid>" CACHE STRING
    "Maintainer of the packages, as Name <mail address>")
set(CPACK_PACKAGE_CONTACT "${TOOLS_PACKAGE_MAINTAINER}")

include(${CMAKE_CURRENT_LIST_DIR}/documents.cmake)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # A Debian package whose dependencies dpkg-shlibdeps finds from the programs.
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  if(CMAKE_CROSSCOMPILING)
    # A cross build's libraries are those of the cross packages in
    # /usr/<triplet>, which dpkg-shlibdeps finds only when told, and whose
    # shlibs name the target's packages with their architecture:
    # debian-staging.cmake asks it and drops that qualifier.
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TOOLS_DEBIAN_ARCHITECTURE})
    set(CPACK_TOOLS_CROSS_LIBRARIES /usr/${tools_cross_triplet}/lib)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # What only the package holds: programs stripped as Debian strips them,
  # and lintian's overrides.
  set(CPACK_TOOLS_OBJCOPY "${CMAKE_OBJCOPY}")
  set(CPACK_TOOLS_LINTIAN_OVERRIDES "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides")
  set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/debian-staging.cmake")
endif()
if(WIN32)
  # A .zip to unpack anywhere: the three programs, README.txt, the licence
  # and the pages.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()

include(CPack)
