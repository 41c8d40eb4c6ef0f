# Cross build for Linux on IBM Z, big-endian (Debian's s390x) with
# Debian's g++-s390x-linux-gnu; the tests run under qemu-s390x
# (natively on a host that runs its programs itself).
set(tools_cross_triplet s390x-linux-gnu)
set(tools_cross_processor s390x)
set(TOOLS_DEBIAN_ARCHITECTURE s390x)
set(tools_cross_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
