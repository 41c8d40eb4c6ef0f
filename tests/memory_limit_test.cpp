// Each tool under address-space limits from far too little to enough: a run
// ends with its normal output, with the run-time error report and its code,
// or with the host's refusal to start the program at all; never with a
// signal of the tool's own making, nor with an uncaught exception.

#include <gtest/gtest.h>

#include <regex>

#include "tests/test_helpers.hpp"

namespace {

struct LimitScan {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
};

enum class Ending { normal, report, loader_refusal, not_started, other };

const char* ending_name(Ending ending)
{
    switch (ending) {
    case Ending::normal: return "normal output";
    case Ending::report: return "run-time error report";
    case Ending::loader_refusal: return "the loader's refusal";
    case Ending::not_started: return "not started";
    case Ending::other: break;
    }
    return "something else";
}

Ending ending_of(const RunResult& run, const RunResult& unlimited)
{
    if (run.out == unlimited.out && run.err == unlimited.err && run.status == unlimited.status) return Ending::normal;
    // The report, after whatever standard output held; its code is the status.
    static const std::regex report("[\\s\\S]*Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
    std::smatch found;
    if (run.status > 0 && std::regex_match(run.out, found, report) && std::stoi(found[1]) == run.status)
        return Ending::report;
    // The dynamic loader could not map a library or set up the first thread:
    // the tool never ran, so no banner (every banner holds " v1.0"), only the
    // loader's message.
    static const char* const loader_messages[] = {"error while loading shared libraries",
                                                  "cannot allocate TLS data structures", "out of memory"};
    bool loader_message = false;
    for (const char* message : loader_messages) loader_message |= run.err.find(message) != Bytes::npos;
    if (run.status == 127 && run.out.empty() && loader_message && run.err.find(" v1.0") == Bytes::npos)
        return Ending::loader_refusal;
    // Below what the kernel needs to map the program itself, exec kills the
    // new process before any of its code runs: not a byte on either handle.
    if (run.status == -1 && run.out.empty() && run.err.empty()) return Ending::not_started;
    return Ending::other;
}

TEST(MemoryLimits, EveryToolEndsCleanlyUnderAnyLimit)
{
#ifdef TOOLS_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space, so no tool starts under a limit";
#endif
#ifdef TOOLS_STARTED_THROUGH_RUNNER
    GTEST_SKIP() << "the tools start through cmake/cross-run here (a shell, then qemu-user or the target's loader), "
                    "whose own needs the limit would measure";
#endif
    TempFolder folder;
    write_file(folder.file("needle"), "needle");
    write_file(folder.file("hay"), "haystack with a needle");
    Bytes looked = random_bytes(300000, 1);
    Bytes pattern = looked.substr(250000, 3000);
    write_file(folder.file("pattern.bin"), pattern);
    write_file(folder.file("looked.bin"), looked);
    write_file(folder.file("inserted.bin"), random_bytes(100000, 2));
    std::filesystem::create_directory(folder.file("docs"));
    write_file(folder.file("docs/notes.txt"), "1234");

    const LimitScan scans[] = {
        {"ploc with two arguments", PLOC_PROGRAM, {"needle", "hay"}},
        {"ploc with a search over windows", PLOC_PROGRAM, {"pattern.bin", "looked.bin", "2"}},
        {"pach on a real patch", PACH_PROGRAM, {"inserted.bin", "looked.bin", "1000"}},
        {"sizr with a wildcard", SIZR_PROGRAM, {"docs/*.txt"}},
    };
    // A coarse scan up to enough, then page by page below the lowest limit
    // that was enough, where the narrow stretches of a half-started tool lie.
    constexpr std::int64_t coarse_step = 128 << 10;
    constexpr std::int64_t fine_step = 4 << 10;
    constexpr std::int64_t fine_stretch = 512 << 10;
    constexpr std::int64_t enough = 16 << 20;
    for (const LimitScan& scan : scans) {
        write_file(folder.file("looked.bin"), looked);
        RunResult unlimited = run_program_in(folder, scan.program, scan.arguments);
        ASSERT_EQ(unlimited.status, 0) << scan.name;
        std::int64_t lowest_started = enough + 1;  // the lowest limit at which the program got past the kernel
        auto ending_under = [&](std::int64_t limit) {
            write_file(folder.file("looked.bin"), looked);  // pach changes it
            RunOptions options;
            options.address_space_limit = limit;
            RunResult run = run_program_in(folder, scan.program, scan.arguments, options);
            Ending ending = ending_of(run, unlimited);
            if (ending != Ending::not_started) lowest_started = std::min(lowest_started, limit);
            bool clean = ending == Ending::normal || ending == Ending::report || ending == Ending::loader_refusal ||
                         (ending == Ending::not_started && limit < lowest_started);
            EXPECT_TRUE(clean) << scan.name << " under " << limit / 1024 << " KiB ended with status " << run.status
                               << "\nout: " << run.out << "\nerr: " << run.err;
            EXPECT_EQ(run.err.find("terminate called"), Bytes::npos) << scan.name << " under " << limit / 1024 << " KiB";
            return ending;
        };
        std::int64_t lowest_enough = -1;
        Ending last = Ending::other;
        for (std::int64_t limit = 0; limit <= enough; limit += coarse_step) {
            last = ending_under(limit);
            if (last == Ending::normal && lowest_enough < 0) lowest_enough = limit;
        }
        EXPECT_EQ(last, Ending::normal) << scan.name << " under " << enough / 1024 << " KiB: " << ending_name(last);
        for (std::int64_t limit = std::max<std::int64_t>(0, lowest_enough - fine_stretch); limit < lowest_enough;
             limit += fine_step)
            ending_under(limit);
    }
}

}  // namespace
