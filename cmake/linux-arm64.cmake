# Cross build for Linux on 64-bit ARM (Debian's arm64) with
# Debian's g++-aarch64-linux-gnu; the tests run under qemu-aarch64
# (natively on a host that runs its programs itself).
set(tools_cross_triplet aarch64-linux-gnu)
set(tools_cross_processor aarch64)
set(TOOLS_DEBIAN_ARCHITECTURE arm64)
set(tools_cross_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
