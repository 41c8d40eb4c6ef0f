# Cross build for Linux on 64-bit little-endian POWER (Debian's ppc64el) with
# Debian's g++-powerpc64le-linux-gnu; the tests run under qemu-ppc64le
# (natively on a host that runs its programs itself).
set(tools_cross_triplet powerpc64le-linux-gnu)
set(tools_cross_processor ppc64le)
set(TOOLS_DEBIAN_ARCHITECTURE ppc64el)
set(tools_cross_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
