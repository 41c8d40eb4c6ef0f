# Cross build for Linux on 64-bit RISC-V (Debian's riscv64) with
# Debian's g++-riscv64-linux-gnu; the tests run under qemu-riscv64
# (natively on a host that runs its programs itself).
set(tools_cross_triplet riscv64-linux-gnu)
set(tools_cross_processor riscv64)
set(TOOLS_DEBIAN_ARCHITECTURE riscv64)
set(tools_cross_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
