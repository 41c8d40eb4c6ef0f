# Cross build for Linux on another processor with Debian's cross compilers
# (g++-<triplet>, and gcc-<triplet> for GoogleTest's project), shared by the
# toolchain files linux-<Debian architecture>.cmake, which set:
#   tools_cross_triplet        the compilers' triplet, also /usr/<triplet>
#   tools_cross_processor      CMAKE_SYSTEM_PROCESSOR
#   TOOLS_DEBIAN_ARCHITECTURE  the package's architecture
#   tools_cross_qemu           the qemu-user program that runs the target's
#                              programs where the host cannot
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${tools_cross_processor})

set(CMAKE_C_COMPILER ${tools_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${tools_cross_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${tools_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run the target's programs through cmake/cross-run, with the
# target's libraries from the cross packages in /usr/<triplet>.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/cross-run;${tools_cross_qemu};/usr/${tools_cross_triplet}")
