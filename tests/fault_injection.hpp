#pragma once
// One failure put in through the platform table: a given call of one kind,
// on the file a tool opened under a given name (or on standard output), fails
// with a code. The rows that prove the run-time error places use it.

#include <string>
#include <vector>

#include "tests/test_helpers.hpp"

enum class FaultedCall { seek, read, write, flush, close, size, reserve, stdout_write, allocate, open, create,
                         remove, flush_folder, lock, set_size };

struct Fault {
    FaultedCall call;
    // The name as the tool opened or made the file, or as it names it to
    // remove it or flush its folder; unused for standard output and memory.
    const char* file;
    int occurrence;    // which call of that kind on that file fails, from 1
    int code;          // what the failing call reports (a size reports none)
    int last_occurrence = 0;  // the calls from occurrence to this one fail; 0: that one alone
};

// Runs the routine with the fault in place. A fault on standard output makes
// it a device, so that every line is handed over, and checked, at once; only
// writes of more than one byte fail there, so that the report itself, which
// goes out character by character, gets through.
RunResult run_with_fault(void (*routine)(), const std::vector<std::string>& arguments, const Fault& fault,
                         const RunOptions& options = {});

// One system call that fails with an error number, below the host layer's
// mapping of error numbers (Linux, through a seccomp filter): every call of
// it, or only those on a descriptor from lowest_descriptor up.
struct SystemCallFault {
    long number;  // SYS_...
    int error;
    int lowest_descriptor;  // -1: every call
    // Only the calls on the descriptor that the first file opened after the
    // fault is put in gets (for pach, the modified file's).
    bool first_opened_only = false;
};

// The status of a child that could not put a system call fault in.
constexpr int no_system_call_faults = 125;

// Puts the fault in for the rest of this process (a forked child) and the
// programs that it starts; ends the process with no_system_call_faults when
// the host does not let it.
void fail_system_call(const SystemCallFault& fault);

// Runs the routine with the system call fault in place.
RunResult run_with_system_call_fault(void (*routine)(), const std::vector<std::string>& arguments,
                                     const SystemCallFault& fault, const RunOptions& options = {});

// Runs the routine and kills it (SIGKILL) at its call of that number on a
// file (a write halfway through its bytes, at the page of the file where
// the kernel stops a write for a kill), counting every call on every file;
// or halfway through its write of that number to the file it opened for
// writing (pach's modified file), when a journal is whole and the file half
// patched. A run that makes fewer calls ends as it would.
RunResult run_killed_at(void (*routine)(), int call, const std::vector<std::string>& arguments);
RunResult run_killed_at_write(void (*routine)(), int write, const std::vector<std::string>& arguments);

// A run-time error place and the fault that reaches it: the run must end
// with standard output holding exactly what came before plus the report, and
// the code as exit status.
struct ErrorPlaceCase {
    const char* place;  // SSSS:OOOO
    void (*routine)();
    std::vector<std::string> arguments;
    Fault fault;
    int code;
    std::string out_before;  // standard output before the report
};

void expect_error_place(const ErrorPlaceCase& row, const RunOptions& options = {});
