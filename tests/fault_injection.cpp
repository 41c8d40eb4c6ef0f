#include "tests/fault_injection.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "support/platform.hpp"

namespace {

// Set before the child is forked; the child's platform table reads them.
Fault armed_fault{};
PlatformHandle faulted_handle = -1;
int calls_seen = 0;

bool fails_now(FaultedCall call, PlatformHandle handle)
{
    bool on_stdout = armed_fault.call == FaultedCall::stdout_write;
    bool on_memory = armed_fault.call == FaultedCall::allocate;
    if (call != armed_fault.call || (!on_memory && handle != (on_stdout ? standard_output_handle : faulted_handle)))
        return false;
    return ++calls_seen == armed_fault.occurrence;
}

void put_in_armed_fault()
{
    platform.open_existing = [](const char* name, AccessMode mode, PlatformHandle* handle) {
        int code = host_platform.open_existing(name, mode, handle);
        if (code == 0 && std::strcmp(name, armed_fault.file) == 0) faulted_handle = *handle;
        return code;
    };
    platform.seek = [](PlatformHandle handle, std::int64_t position) {
        return fails_now(FaultedCall::seek, handle) ? armed_fault.code : host_platform.seek(handle, position);
    };
    platform.read = [](PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got) {
        if (!fails_now(FaultedCall::read, handle)) return host_platform.read(handle, buffer, count, got);
        *got = 0;
        return armed_fault.code;
    };
    platform.write = [](PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put) {
        FaultedCall call = handle == standard_output_handle ? FaultedCall::stdout_write : FaultedCall::write;
        if ((call == FaultedCall::stdout_write && count == 1) || !fails_now(call, handle))
            return host_platform.write(handle, buffer, count, put);
        *put = 0;
        return armed_fault.code;
    };
    platform.flush = [](PlatformHandle handle) {
        return fails_now(FaultedCall::flush, handle) ? armed_fault.code : host_platform.flush(handle);
    };
    platform.close = [](PlatformHandle handle) {
        int code = host_platform.close(handle);
        return fails_now(FaultedCall::close, handle) ? armed_fault.code : code;
    };
    platform.size = [](PlatformHandle handle) {
        return fails_now(FaultedCall::size, handle) ? std::int64_t{-1} : host_platform.size(handle);
    };
    platform.reserve = [](PlatformHandle handle, const char* name, std::int64_t offset, std::int64_t length) {
        return fails_now(FaultedCall::reserve, handle) ? armed_fault.code
                                                       : host_platform.reserve(handle, name, offset, length);
    };
    platform.allocate = [](std::size_t size) {
        return fails_now(FaultedCall::allocate, -1) ? nullptr : host_platform.allocate(size);
    };
    if (armed_fault.call == FaultedCall::stdout_write) platform.is_device = [](PlatformHandle) { return true; };
}

SystemCallFault armed_system_call_fault{};

void put_in_armed_system_call_fault() { fail_system_call(armed_system_call_fault); }

}  // namespace

// The architecture whose system call numbers the filter matches.
#if defined(__x86_64__)
constexpr std::uint32_t filtered_architecture = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr std::uint32_t filtered_architecture = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr std::uint32_t filtered_architecture = AUDIT_ARCH_AARCH64;
#elif defined(__arm__) && defined(__ARMEL__)
constexpr std::uint32_t filtered_architecture = AUDIT_ARCH_ARM;
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
constexpr std::uint32_t filtered_architecture = AUDIT_ARCH_PPC64LE;
#elif defined(__s390x__)
constexpr std::uint32_t filtered_architecture = AUDIT_ARCH_S390X;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::uint32_t filtered_architecture = AUDIT_ARCH_RISCV64;
#else
constexpr std::uint32_t filtered_architecture = 0;  // none: no fault can be put in
#endif

// The arguments are 64-bit words in the host's byte order: the low half of
// one lies at its start on a little-endian host, at its end on a big-endian one.
constexpr std::size_t first_argument_low_half = std::endian::native == std::endian::little ? 0 : 4;

void fail_system_call(const SystemCallFault& fault)
{
    if (filtered_architecture == 0) ::_exit(no_system_call_faults);
    constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;
    const std::uint32_t fail = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(fault.error) & SECCOMP_RET_DATA);
    // Only calls of this architecture are matched by number; the descriptor
    // is the low half of the first argument, taken unsigned (from 0: all).
    const auto lowest = static_cast<std::uint32_t>(fault.lowest_descriptor < 0 ? 0 : fault.lowest_descriptor);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, filtered_architecture, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.number), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + first_argument_low_half),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, lowest, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, fail),
        BPF_STMT(BPF_RET | BPF_K, allow),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) != 0)
        ::_exit(no_system_call_faults);
}

RunResult run_with_system_call_fault(void (*routine)(), const std::vector<std::string>& arguments,
                                     const SystemCallFault& fault, const RunOptions& options)
{
    armed_system_call_fault = fault;
    return run_routine(routine, arguments, put_in_armed_system_call_fault, options);
}

RunResult run_with_fault(void (*routine)(), const std::vector<std::string>& arguments, const Fault& fault,
                         const RunOptions& options)
{
    armed_fault = fault;
    faulted_handle = -1;
    calls_seen = 0;
    return run_routine(routine, arguments, put_in_armed_fault, options);
}

void expect_error_place(const ErrorPlaceCase& row, const RunOptions& options)
{
    RunResult run = run_with_fault(row.routine, row.arguments, row.fault, options);
    char report[48];
    std::snprintf(report, sizeof report, "Runtime error %03d at %s.\r\n", row.code, row.place);
    EXPECT_EQ(run.out, row.out_before + report) << row.place;
    EXPECT_EQ(run.status, row.code) << row.place;
}
