# The documents installed beside the programs. On Linux the Debian layout:
# share/doc/<package>/ with the README, the changelog made from CHANGELOG.md
# and the machine-readable copyright made from LICENSE, text files compressed
# with gzip -9n (no name, no time: the same bytes on every build). On
# Windows, in the one folder: README.txt and LICENSE.txt with CR LF.
include(${CMAKE_CURRENT_LIST_DIR}/debian-changelog.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE)

# tools_install_compressed(<file> <destination> <installed name>): installs
# <installed name>.gz, compressed at build time.
find_program(GZIP_PROGRAM gzip)
function(tools_install_compressed file destination name)
  if(NOT GZIP_PROGRAM)
    message(FATAL_ERROR "gzip is needed to compress ${name}")
  endif()
  set(compressed ${CMAKE_BINARY_DIR}/compressed/${destination}/${name}.gz)
  get_filename_component(folder ${compressed} DIRECTORY)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                     COMMAND ${GZIP_PROGRAM} -9n -c ${file} > ${compressed}
                     DEPENDS ${file} VERBATIM)
  string(MAKE_C_IDENTIFIER "compress_${destination}_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${destination})
endfunction()

if(WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/docs/README-windows.txt ${CMAKE_BINARY_DIR}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
else()
  # The README as installed links to the files beside it.
  set(installed_readme ${CMAKE_BINARY_DIR}/installed/README.md)
  add_custom_command(OUTPUT ${installed_readme}
                     COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/README.md -DOUTPUT=${installed_readme}
                             -P ${CMAKE_CURRENT_LIST_DIR}/installed-readme.cmake
                     DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/installed-readme.cmake VERBATIM)
  tools_install_compressed(${installed_readme} ${CMAKE_INSTALL_DOCDIR} README.md)

  set(changelog ${CMAKE_BINARY_DIR}/debian/changelog)
  tools_write_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${changelog} ${PROJECT_NAME}
                               "${TOOLS_PACKAGE_MAINTAINER}")
  tools_install_compressed(${changelog} ${CMAKE_INSTALL_DOCDIR} changelog)

  # The licence in the copyright format 1.0, its text indented by one blank
  # and its empty lines written " .".
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
  set(licence_text "")
  foreach(line IN LISTS licence_lines)
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND licence_text " ${line}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/debian/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${PROJECT_NAME}\n"
       "\n"
       "Files: *\n"
       "Copyright: 2026 the byte-tools authors\n"
       "License: Expat\n"
       "${licence_text}")
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
