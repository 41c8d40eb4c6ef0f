# Cross build for Linux on 32-bit ARM with hardware floating point (Debian's armhf) with
# Debian's g++-arm-linux-gnueabihf; the tests run under qemu-arm
# (natively on a host that runs its programs itself).
set(tools_cross_triplet arm-linux-gnueabihf)
set(tools_cross_processor armv7l)
set(TOOLS_DEBIAN_ARCHITECTURE armhf)
set(tools_cross_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
