# Packages made by CPack from this build: cmake --build <build folder> --target package
# Each host adds its generator; what is set before that holds for all of them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "ploc finds the first occurrence of one file's whole contents inside another,"
  "pach overwrites a file in place from a position with another file's contents,"
  "and sizr tells the size of a file found by name or wildcard. They report in"
  "lines such as SET PLOC=17 that a batch file or a shell script can use directly.")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "byte-tools developers <byte-tools@example.org>")
endif()
set(CPACK_STRIP_FILES ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # A Debian package whose dependencies dpkg-shlibdeps finds from the programs.
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
endif()
if(WIN32)
  # A .zip to unpack anywhere: the three programs, the README and the pages.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()

include(CPack)
