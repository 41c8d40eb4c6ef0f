/*
 * Makes a chosen call fail, or kills the process at one, while a tool's routine runs. The run
 * functions store the request in file-level globals and pass run_routine a hook, so the globals
 * must be filled before that call. Two of the hooks replace entries of the platform table with
 * lambdas that consult the globals and otherwise forward to host_platform; the third installs a
 * seccomp filter beneath that table instead. expect_error_place adds the check of output and
 * status on top of a platform fault.
 */
#include "tests/fault_injection.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <cstddef>
#include <cstring>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "support/platform.hpp"

namespace {

// Set before the child is forked; the child's platform table reads them.
Fault armed_fault{};
// Stays -1 until the armed file is opened or created under its exact name, so calls on other files
// are not matched. A later open or creation under that name moves it to the newer handle.
PlatformHandle faulted_handle = -1;
// Advances only on calls of the armed kind on the armed target, whether they fail or not.
int calls_seen = 0;

// The armed fault's calls from its occurrence to its last one fail.
bool counted_call_fails()
{
    // Has a side effect, so callers test kind and target first and reach it last. With occurrence
    // 2 and last_occurrence 0, last becomes 2: call 1 passes, call 2 fails, call 3 passes. With
    // occurrence 1 and last_occurrence 2, the first two calls fail.
    ++calls_seen;
    const int last = armed_fault.last_occurrence != 0 ? armed_fault.last_occurrence : armed_fault.occurrence;
    return calls_seen >= armed_fault.occurrence && calls_seen <= last;
}

// For calls that take a name, where no handle identifies the file. The comparison is of the text
// as the tool passes it, so two hard links to one file count as different files.
bool fails_now_by_name(FaultedCall call, const char* name)
{
    return call == armed_fault.call && std::strcmp(name, armed_fault.file) == 0 && counted_call_fails();
}

bool fails_now(FaultedCall call, PlatformHandle handle)
{
    // The armed kind picks the target: the standard output handle, no handle at all for memory, or
    // the remembered file handle.
    bool on_stdout = armed_fault.call == FaultedCall::stdout_write;
    bool on_memory = armed_fault.call == FaultedCall::allocate;
    if (call != armed_fault.call || (!on_memory && handle != (on_stdout ? standard_output_handle : faulted_handle)))
        return false;
    return counted_call_fails();
}

// The lambdas capture nothing and reach the fault through the globals. Each asks once per call
// whether to fail, since asking advances the count.
void put_in_armed_fault()
{
    platform.open_existing = [](const char* name, AccessMode mode, PlatformHandle* handle) {
        if (fails_now_by_name(FaultedCall::open, name)) return armed_fault.code;
        int code = host_platform.open_existing(name, mode, handle);
        // Recorded only after a successful open; from here on, handle-based faults such as seek or
        // read can match this file.
        if (code == 0 && std::strcmp(name, armed_fault.file) == 0) faulted_handle = *handle;
        return code;
    };
    platform.seek = [](PlatformHandle handle, std::int64_t position) {
        return fails_now(FaultedCall::seek, handle) ? armed_fault.code : host_platform.seek(handle, position);
    };
    platform.read = [](PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got) {
        // A failed read never reaches the host, and reports zero bytes along with the code.
        if (!fails_now(FaultedCall::read, handle)) return host_platform.read(handle, buffer, count, got);
        *got = 0;
        return armed_fault.code;
    };
    platform.write = [](PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put) {
        FaultedCall call = handle == standard_output_handle ? FaultedCall::stdout_write : FaultedCall::write;
        // The one-byte test comes first, so such a write to standard output is not counted towards
        // the occurrence either.
        if ((call == FaultedCall::stdout_write && count == 1) || !fails_now(call, handle))
            return host_platform.write(handle, buffer, count, put);
        *put = 0;
        return armed_fault.code;
    };
    platform.flush = [](PlatformHandle handle) {
        return fails_now(FaultedCall::flush, handle) ? armed_fault.code : host_platform.flush(handle);
    };
    platform.close = [](PlatformHandle handle) {
        // The host's close runs even when a failure is reported, so the descriptor is really
        // released and only the result is changed.
        int code = host_platform.close(handle);
        return fails_now(FaultedCall::close, handle) ? armed_fault.code : code;
    };
    platform.size = [](PlatformHandle handle) {
        // A size call has no code to return, so -1 marks the failure and armed_fault.code is not
        // used. The rows arm it with 0 and still expect the tool to report 162.
        return fails_now(FaultedCall::size, handle) ? std::int64_t{-1} : host_platform.size(handle);
    };
    platform.reserve = [](PlatformHandle handle, const char* name, std::int64_t offset, std::int64_t length,
                          std::int64_t extra) {
        return fails_now(FaultedCall::reserve, handle) ? armed_fault.code
                                                       : host_platform.reserve(handle, name, offset, length, extra);
    };
    platform.create_new = [](const char* name, PlatformHandle like, PlatformHandle* handle) {
        if (fails_now_by_name(FaultedCall::create, name)) return armed_fault.code;
        int code = host_platform.create_new(name, like, handle);
        // Remembering a created file's handle lets later writes and flushes on it fail, as the
        // journal rows need.
        if (code == 0 && std::strcmp(name, armed_fault.file) == 0) faulted_handle = *handle;
        return code;
    };
    platform.remove = [](const char* name) {
        return fails_now_by_name(FaultedCall::remove, name) ? armed_fault.code : host_platform.remove(name);
    };
    platform.flush_folder = [](const char* name) {
        return fails_now_by_name(FaultedCall::flush_folder, name) ? armed_fault.code : host_platform.flush_folder(name);
    };
    platform.lock = [](PlatformHandle handle, LockKind kind) {
        return fails_now(FaultedCall::lock, handle) ? armed_fault.code : host_platform.lock(handle, kind);
    };
    platform.set_size = [](PlatformHandle handle, std::int64_t size) {
        return fails_now(FaultedCall::set_size, handle) ? armed_fault.code : host_platform.set_size(handle, size);
    };
    platform.allocate = [](std::size_t size) {
        // The -1 is a filler: for memory faults fails_now ignores the handle. The failure is a
        // null pointer, so the armed code is not used here either.
        return fails_now(FaultedCall::allocate, -1) ? nullptr : host_platform.allocate(size);
    };
    // Answers for every handle, not just standard output; for other kinds of fault the entry is
    // left alone.
    if (armed_fault.call == FaultedCall::stdout_write) platform.is_device = [](PlatformHandle) { return true; };
}

// The calls that the hook counts, from 1: every call on a file, or only the
// writes of the modified file (the one opened for writing). At kill_at the
// process is killed (SIGKILL): before the call, or for a write halfway
// through its bytes, where a kill stops it.
enum class Counted { every_call, modified_writes };
Counted counted = Counted::every_call;
// At 0 no call is killed, because the count is raised to at least 1 before it is compared.
int kill_at = 0;
int calls_counted = 0;
// Set by an open in read_write mode only, so a file made by create_new, such as the journal, is
// not taken for the modified one.
PlatformHandle modified_handle = -1;

// The mode is tested first, so in modified_writes mode this leaves calls_counted untouched and the
// write lambda alone advances it.
bool killing_now() { return counted == Counted::every_call && ++calls_counted == kill_at; }

// A kill stops a write between pages of the file (the kernel looks for it
// before each), so a write killed halfway has written the pages up to its
// middle.
std::size_t bytes_before_a_kill(PlatformHandle handle, std::size_t count)
{
    // From position 0 with 64512 bytes, the middle is 32256, which rounds down to 28672, so 28672
    // bytes are written. From 10000 with 6 bytes, the middle 10003 rounds down to 8192, before the
    // start, so nothing is written.
    constexpr off_t page = 4096;
    const off_t at = ::lseek(static_cast<int>(handle), 0, SEEK_CUR);
    if (at < 0) return count / 2;  // no place in the file: a device's stream
    const off_t last_page = (at + static_cast<off_t>(count / 2)) / page * page;
    return last_page > at ? static_cast<std::size_t>(last_page - at) : 0;
}

// The loop keeps control from returning to the caller, as noreturn promises, even if kill returns
// before the signal takes effect.
[[noreturn]] void kill_self()
{
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

// The size, lock and allocate entries are not replaced here, so those calls do not move the count.
// A change to which entries count shifts the call number at which a given step is killed.
void kill_at_a_call()
{
    calls_counted = 0;
    platform.open_existing = [](const char* name, AccessMode mode, PlatformHandle* handle) {
        if (killing_now()) kill_self();
        int code = host_platform.open_existing(name, mode, handle);
        if (code == 0 && mode == AccessMode::read_write) modified_handle = *handle;
        return code;
    };
    platform.read = [](PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got) {
        if (killing_now()) kill_self();
        return host_platform.read(handle, buffer, count, got);
    };
    platform.write = [](PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put) {
        // Console output returns before any counting, so the messages a tool prints do not shift
        // the numbering.
        if (handle == standard_output_handle || handle == standard_error_handle)
            return host_platform.write(handle, buffer, count, put);
        // Only one side can advance the count, depending on the mode, so a write is never counted
        // twice.
        if (killing_now() ||
            (counted == Counted::modified_writes && handle == modified_handle && ++calls_counted == kill_at)) {
            // The partial write goes through the host first, leaving on the file what the
            // interrupted call would have left; its result is dropped because the process ends
            // next.
            host_platform.write(handle, buffer, bytes_before_a_kill(handle, count), put);
            kill_self();
        }
        return host_platform.write(handle, buffer, count, put);
    };
    platform.flush = [](PlatformHandle handle) {
        if (killing_now()) kill_self();
        return host_platform.flush(handle);
    };
    platform.seek = [](PlatformHandle handle, std::int64_t position) {
        if (killing_now()) kill_self();
        return host_platform.seek(handle, position);
    };
    platform.reserve = [](PlatformHandle handle, const char* name, std::int64_t offset, std::int64_t length,
                          std::int64_t extra) {
        if (killing_now()) kill_self();
        return host_platform.reserve(handle, name, offset, length, extra);
    };
    platform.close = [](PlatformHandle handle) {
        // The handle test comes first, so closing a standard stream is neither counted nor a place
        // to be killed.
        if (handle > standard_error_handle && killing_now()) kill_self();
        return host_platform.close(handle);
    };
    platform.create_new = [](const char* name, PlatformHandle like, PlatformHandle* handle) {
        if (killing_now()) kill_self();
        return host_platform.create_new(name, like, handle);
    };
    platform.remove = [](const char* name) {
        if (killing_now()) kill_self();
        return host_platform.remove(name);
    };
    platform.flush_folder = [](const char* name) {
        if (killing_now()) kill_self();
        return host_platform.flush_folder(name);
    };
    platform.set_modification_time = [](PlatformHandle handle, FileTime time) {
        if (killing_now()) kill_self();
        return host_platform.set_modification_time(handle, time);
    };
    platform.set_size = [](PlatformHandle handle, std::int64_t size) {
        if (killing_now()) kill_self();
        return host_platform.set_size(handle, size);
    };
}

SystemCallFault armed_system_call_fault{};

// The hook takes no arguments, so the fault reaches it through the global.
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

// Must run in a process that can be given up: a seccomp filter cannot be removed once installed.
// It leaves through _exit, which skips exit handlers and stream flushing.
void fail_system_call(const SystemCallFault& fault)
{
    if (filtered_architecture == 0) ::_exit(no_system_call_faults);
    constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;
    // The filter's return value carries the error number in its low bits; the kernel then skips
    // the call and hands that number back as errno.
    const std::uint32_t fail = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(fault.error) & SECCOMP_RET_DATA);
    // Only calls of this architecture are matched by number; the descriptor
    // is the low half of the first argument, taken unsigned (from 0: all).
    auto lowest = static_cast<std::uint32_t>(fault.lowest_descriptor < 0 ? 0 : fault.lowest_descriptor);
    // No descriptor exceeds this value, so by default there is no upper bound.
    std::uint32_t highest = 0xFFFFFFFF;
    if (fault.first_opened_only) {
        // Duplicating yields the lowest free descriptor from 3 up, and closing it frees that
        // number for the next open. This has to come before the filter is installed, which might
        // refuse these very calls.
        const int next_free = ::fcntl(0, F_DUPFD_CLOEXEC, 3);  // where the next open lands
        ::close(next_free);
        // Equal bounds narrow the match to that one descriptor and override lowest_descriptor.
        lowest = highest = static_cast<std::uint32_t>(next_free);
    }
    // Jump offsets count from the following instruction, so each mismatch lands on the final
    // allow: 6 from the architecture test, 4 from the number test, 2 and 1 from the bounds. Adding
    // or removing an instruction means recounting them. With lowest 3 and no upper bound,
    // descriptor 1 is allowed and descriptor 5 fails.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, filtered_architecture, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.number), 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + first_argument_low_half),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, lowest, 0, 2),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, highest, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, fail),
        BPF_STMT(BPF_RET | BPF_K, allow),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // Without no_new_privs the kernel refuses a filter from an unprivileged process, so this call
    // must come first.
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
    // Handle and count start afresh, so the occurrence of each run is counted from 1.
    faulted_handle = -1;
    calls_seen = 0;
    return run_routine(routine, arguments, put_in_armed_fault, options);
}

RunResult run_killed_at(void (*routine)(), int call, const std::vector<std::string>& arguments)
{
    counted = Counted::every_call;
    kill_at = call;
    return run_routine(routine, arguments, kill_at_a_call);
}

// With write 2, the first write to the modified file completes and the second is cut short.
RunResult run_killed_at_write(void (*routine)(), int write, const std::vector<std::string>& arguments)
{
    counted = Counted::modified_writes;
    kill_at = write;
    return run_routine(routine, arguments, kill_at_a_call);
}

void expect_error_place(const ErrorPlaceCase& row, const RunOptions& options)
{
    RunResult run = run_with_fault(row.routine, row.arguments, row.fault, options);
    char report[48];
    // Codes are padded to three digits, so 6 prints as 006. With a nine-character place the text
    // takes 33 characters, within the buffer.
    std::snprintf(report, sizeof report, "Runtime error %03d at %s.\r\n", row.code, row.place);
    // Compares the whole output, so anything printed after the report fails the row too. Both
    // checks are non-fatal, so the caller's remaining rows still run.
    EXPECT_EQ(run.out, row.out_before + report) << row.place;
    EXPECT_EQ(run.status, row.code) << row.place;
}
