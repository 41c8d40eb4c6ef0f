#pragma once
// The three tools as a script runs them, in a temporary folder of the test's
// own: fixtures shared by the tests of every host.

#include <gtest/gtest.h>

#include "tests/test_helpers.hpp"

inline const Bytes ploc_banner = "PLOC byte pattern locator v1.00 IX-1996\r\n";
inline const Bytes ploc_usage = "USAGE: ploc <file with searched data> <looked file> [<start position>]\r\n";
inline const Bytes pach_banner = "PACH in-place file patcher v1.01 XII-1993, IX-1996\r\n";
inline const Bytes pach_usage = "USAGE: pach <inserted file> <modified file> <position>\r\n";
inline const Bytes sizr_banner = "SIZR file size finder v1.01 IX-1996\r\n";
inline const Bytes sizr_usage = "USAGE: sizr <filename>\r\n";
// pach's refusal of a journal beside modified.bin that was not made for it.
inline const Bytes not_its_journal = pach_banner + "Runtime error 080 at 0004:0019.\r\n";
inline const Bytes not_its_journal_line =
    ".modified.bin.pach-journal is not a journal of modified.bin as it is now; neither was changed\r\n";

inline void expect_run(const RunResult& run, const Bytes& out, const Bytes& err, int status)
{
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.status, status);
}

#ifndef _WIN32
// The file as it was made: its bytes, its size and its old time.
inline void expect_untouched(const std::string& path, const Bytes& contents)
{
    EXPECT_TRUE(is_old(path)) << path << ": its time of last change moved";
    EXPECT_EQ(std::filesystem::file_size(path), contents.size()) << path;
    EXPECT_TRUE(read_file(path) == contents) << path;
}
#endif

// One run of a tool in a folder, and what it must show.
struct ToolCase {
    const char* program;
    std::vector<std::string> arguments;
    Bytes out;
    Bytes err;
    int status;
};

inline void expect_tool_case(const TempFolder& folder, const ToolCase& c, const RunOptions& options = {})
{
    SCOPED_TRACE(std::string(c.program) + " with " + std::to_string(c.arguments.size()) + " arguments" +
                 (c.arguments.empty() ? "" : ", the first " + c.arguments[0]));
    expect_run(run_program_in(folder, c.program, c.arguments, options), c.out, c.err, c.status);
}

class SearchTool : public ::testing::Test {
protected:
    TempFolder folder;
    // Built from folder, which must stay declared above it, as members are initialised in order of
    // declaration.
    std::string pattern = folder.file("pattern.bin");
    std::string looked = folder.file("looked.bin");

    RunResult ploc(const std::vector<std::string>& arguments, const RunOptions& options = {})
    {
        return run_program_in(folder, PLOC_PROGRAM, arguments, options);
    }
};

class PatchTool : public ::testing::Test {
protected:
    TempFolder folder;
    // These too need folder to be initialised first.
    std::string inserted = folder.file("inserted.bin");
    std::string modified = folder.file("modified.bin");

    RunResult pach(const std::vector<std::string>& arguments, const RunOptions& options = {})
    {
        return run_program_in(folder, PACH_PROGRAM, arguments, options);
    }
};

// A state of the modified file beside a journal that a stop left, and
// whether it is one that the journal was made for.
struct FileState {
    const char* what;
    Bytes file;
    bool its_own;
};

// pach's journal beside the modified file, and a run of the built pach with
// nothing to write, which settles a journal that an earlier run left.
class PatchJournal : public PatchTool {
protected:
    std::string journal = folder.file(".modified.bin.pach-journal");
    std::string empty = folder.file("empty.bin");

    void SetUp() override { write_file(empty, ""); }

    RunResult settle() { return pach({"empty.bin", "modified.bin", "1"}); }

    // Settles the journal's bytes, left beside the modified file as that now
    // is: a file that the journal was made for is put back, and the journal
    // goes; any other is left to the caller to find as it was, the journal
    // stays as it was, and sizr goes on refusing the file.
    void expect_settled(const Bytes& left, bool its_own)
    {
        write_file(journal, left);
        if (its_own) {
            expect_run(settle(), pach_banner, "Put back modified.bin as it was before an unfinished patch\r\n", 0);
            EXPECT_FALSE(std::filesystem::exists(path_of(journal)));
            return;
        }
        expect_run(settle(), not_its_journal, not_its_journal_line, 80);
        EXPECT_TRUE(read_file(journal) == left);
        expect_run(run_program_in(folder, SIZR_PROGRAM, {"modified.bin"}), "", sizr_banner + "modified.bin is mid-patch\r\n", 4);
    }
};

class LengthTool : public ::testing::Test {
protected:
    TempFolder folder;

    RunResult sizr(const std::vector<std::string>& arguments, const RunOptions& options = {})
    {
        return run_program_in(folder, SIZR_PROGRAM, arguments, options);
    }
    // The name may be a wildcard, as it goes to the tool unchanged.
    void expect_size(const std::string& name, std::int64_t size)
    {
        RunResult run = sizr({name});
        EXPECT_EQ(run.out, "SET SIZR=" + std::to_string(size) + crlf) << name;
        EXPECT_EQ(run.err, sizr_banner) << name;
        EXPECT_EQ(run.status, 0) << name;
    }
    // The name must be short: the tests show sizr's line cut at 60 bytes, and " not found" with
    // its line end takes 12, which leaves 48.
    void expect_not_found(const std::string& name)
    {
        RunResult run = sizr({name});
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(run.err, sizr_banner + name + " not found\r\n") << name;
        EXPECT_EQ(run.status, 1) << name;
    }
};
