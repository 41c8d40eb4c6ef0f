#include "tests/fault_injection.hpp"

#include <gtest/gtest.h>

#include <cstring>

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
    platform.reserve = [](PlatformHandle handle, std::int64_t offset, std::int64_t length) {
        return fails_now(FaultedCall::reserve, handle) ? armed_fault.code : host_platform.reserve(handle, offset, length);
    };
    platform.allocate = [](std::size_t size) {
        return fails_now(FaultedCall::allocate, -1) ? nullptr : host_platform.allocate(size);
    };
    if (armed_fault.call == FaultedCall::stdout_write) platform.is_device = [](PlatformHandle) { return true; };
}

}  // namespace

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
