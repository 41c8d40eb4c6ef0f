# Writes the README as it is installed, in share/doc/byte-tools/ beside the
# licence (copyright) and the changelog (changelog.gz): its links to those
# lead there, and the developers' document, which is not installed, is named
# as a file of the sources. Any other link to a file stops the build, so that
# no installed link leads nowhere.
#   cmake -DSOURCE=README.md -DOUTPUT=<file> -P installed-readme.cmake
file(READ "${SOURCE}" text)
string(REPLACE "[LICENSE](LICENSE)" "[copyright](copyright)" text "${text}")
string(REPLACE "[CHANGELOG.md](CHANGELOG.md)" "[changelog.gz](changelog.gz)" text "${text}")
string(REGEX REPLACE "\\[docs/DEVELOPING\\.md\\]\\(docs/DEVELOPING\\.md(#[a-z0-9-]+)?\\)"
       "`docs/DEVELOPING.md` in the sources" text "${text}")
string(REGEX REPLACE "\\]\\((copyright|changelog\\.gz|#[^)]*|[a-z]+://[^)]*)\\)" "" unknown "${text}")
if(unknown MATCHES "\\]\\([^)]*\\)")
  message(FATAL_ERROR "${SOURCE}: the link ${CMAKE_MATCH_0} leads to no file installed beside the README")
endif()
file(WRITE "${OUTPUT}" "${text}")
