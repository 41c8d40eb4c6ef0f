# Cross build for Linux on 32-bit x86 (Debian's i386) with
# Debian's g++-i686-linux-gnu; the tests run natively on an x86-64 host
# that runs 32-bit programs, else under qemu-i386.
set(tools_cross_triplet i686-linux-gnu)
set(tools_cross_processor i686)
set(TOOLS_DEBIAN_ARCHITECTURE i386)
set(tools_cross_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
