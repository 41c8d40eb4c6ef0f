# Makes an installable manual page from its source: every line
# ".so shared/<name>.mdoc" is replaced by that file, so that the sections the
# three pages share are written once, and @PROJECT_VERSION@ by the version.
#   cmake -DSOURCE=<page>.mdoc -DOUTPUT=<page>.1 -DVERSION=<version> -P assemble-page.cmake
get_filename_component(folder "${SOURCE}" DIRECTORY)
file(READ "${SOURCE}" page)
set(page "\n${page}")
while(page MATCHES "\n\\.so (shared/[a-z-]+\\.mdoc)\n")
  file(READ "${folder}/${CMAKE_MATCH_1}" shared)
  string(REPLACE "\n.so ${CMAKE_MATCH_1}\n" "\n${shared}" page "${page}")
endwhile()
string(SUBSTRING "${page}" 1 -1 page)
if(page MATCHES "(^|\n)\\.so ")
  message(FATAL_ERROR "${SOURCE}: an inclusion that is not .so shared/<name>.mdoc")
endif()
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" page "${page}")
# groff heads every page "BSD General Commands Manual" whatever .Os says,
# unless this string of its own names the system; mandoc ignores it.
string(REPLACE "\n.Dt " "\n.ds doc-volume-operating-system byte-tools\n.Dt " page "${page}")
file(WRITE "${OUTPUT}" "${page}")
