# Makes an installable manual page from its source: every line
# ".so shared/<name>.mdoc" is replaced by that file, so that the sections the
# three pages share are written once.
#   cmake -DSOURCE=<page>.mdoc -DOUTPUT=<page>.1 -P assemble-page.cmake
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
file(WRITE "${OUTPUT}" "${page}")
