// The tools as real batch files see them, run by the host's cmd.exe: the
// result line called as a batch file of its own, IF ERRORLEVEL on every exit
// status, what lands behind "> file" and "2> file", and the README's batch
// example as it stands there.

#include <sstream>
#include <utility>

#include <windows.h>

#include "tests/readme_example.hpp"
#include "tests/tool_fixtures.hpp"

namespace {

// The command interpreter as the host names it, else the one in the system
// folder.
std::string command_interpreter()
{
    char name[MAX_PATH];
    DWORD length = ::GetEnvironmentVariableA("ComSpec", name, MAX_PATH);
    if (length > 0 && length < MAX_PATH) return std::string(name, length);
    length = ::GetSystemDirectoryA(name, MAX_PATH);
    return std::string(name, length) + "\\cmd.exe";
}

Bytes with_crlf(const std::string& lines)
{
    Bytes text;
    for (char c : lines) {
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

// Writes the batch file into the folder, with the three tools beside it, and
// runs it there with "cmd /c".
RunResult run_batch(const TempFolder& folder, const std::string& lines)
{
    write_file(folder.file("TEST.BAT"), with_crlf(lines));
    for (const char* tool : {PLOC_PROGRAM, PACH_PROGRAM, SIZR_PROGRAM}) {
        std::string copy = folder.file(tool);
        if (!::CopyFileA(program_path(tool).c_str(), copy.c_str(), FALSE)) throw std::runtime_error("cannot copy " + copy);
    }
    const std::string interpreter = command_interpreter();
    RunOptions in_folder;
    in_folder.working_folder = folder.path.string();
    return run_command_line(interpreter, "cmd /c TEST.BAT", in_folder);
}

// A range of a file locked by the test program while it holds the lock:
// reads and writes of other programs there fail.
struct LockedFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    explicit LockedFile(const std::string& path)
    {
        file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED from_start{};
        if (file == INVALID_HANDLE_VALUE ||
            !::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0, &from_start))
            throw std::runtime_error("cannot lock " + path);
    }
    ~LockedFile() { ::CloseHandle(file); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
};

// ---- Exit statuses, channels and result lines -----------------------------

// The levels that IF ERRORLEVEL is asked about: true for every level up to
// the status.
const int probed_levels[] = {1, 2, 3, 4, 33, 34, 254, 255};

struct BatchCase {
    const char* tool;
    std::string arguments;
    Bytes out;  // behind "> R.BAT"
    Bytes err;  // behind "2> ERR.TXT"
    int status;
    const char* variable;  // set by "CALL R.BAT" after a success; nullptr for pach
    Bytes value;
    bool locked = false;  // locked.bin is locked while the batch runs
};

// Runs the tool as a batch file does and records what the batch file sees.
std::string batch_for(const BatchCase& c)
{
    std::ostringstream lines;
    lines << "@ECHO OFF\n" << c.tool << " " << c.arguments << " > R.BAT 2> ERR.TXT\n";
    lines << "IF NOT ERRORLEVEL 1 ECHO [0]>> LEVELS.TXT\n";
    for (int level : probed_levels) lines << "IF ERRORLEVEL " << level << " ECHO [" << level << "]>> LEVELS.TXT\n";
    if (c.variable != nullptr)
        lines << "IF ERRORLEVEL 1 GOTO END\nCALL R.BAT\nECHO [%" << c.variable << "%]> VALUE.TXT\n:END\n";
    return lines.str();
}

// What the batch file writes for each level that holds, "[level]" and CR LF.
Bytes bracketed(const std::string& text)
{
    Bytes line(1, '[');
    line += text;
    line += "]\r\n";
    return line;
}

Bytes levels_up_to(int status)
{
    if (status == 0) return bracketed("0");
    Bytes levels;
    for (int level : probed_levels)
        if (level <= status) levels += bracketed(std::to_string(level));
    return levels;
}

const Bytes ten = "0123456789";

void expect_batch_case(const BatchCase& c)
{
    const std::string what = std::string(c.tool) + " " + c.arguments;
    TempFolder folder;
    write_file(folder.file("pattern.bin"), "needle");
    write_file(folder.file("looked.bin"), "haystack with a needle");
    write_file(folder.file("abc.bin"), "abc");
    write_file(folder.file("ten.bin"), ten);
    write_file(folder.file("locked.bin"), ten);
    RunResult run;
    if (c.locked) {
        LockedFile lock(folder.file("locked.bin"));
        run = run_batch(folder, batch_for(c));
    } else {
        run = run_batch(folder, batch_for(c));
    }
    EXPECT_EQ(run.out, "") << what;
    EXPECT_EQ(run.err, "") << what;
    EXPECT_EQ(read_file(folder.file("R.BAT")), c.out) << what;
    EXPECT_EQ(read_file(folder.file("ERR.TXT")), c.err) << what;
    EXPECT_EQ(read_file(folder.file("LEVELS.TXT")), levels_up_to(c.status)) << what;
    if (c.variable != nullptr && c.status == 0)
        EXPECT_EQ(read_file(folder.file("VALUE.TXT")), bracketed(c.value)) << what;
    else
        EXPECT_FALSE(std::filesystem::exists(folder.file("VALUE.TXT"))) << what;
    Bytes ten_after = c.tool == std::string("pach") && c.status == 0 ? "0abc456789" : ten;
    EXPECT_EQ(read_file(folder.file("ten.bin")), ten_after) << what;
    EXPECT_EQ(read_file(folder.file("locked.bin")), ten) << what;
}

TEST(BatchFiles, SeeEveryExitStatusChannelAndResult)
{
    const BatchCase cases[] = {
        {"ploc", "pattern.bin looked.bin", "SET PLOC=17\r\n", ploc_banner, 0, "PLOC", "17"},
        {"ploc", "pattern.bin looked.bin 18", "SET PLOC=0\r\n", ploc_banner, 0, "PLOC", "0"},
        {"ploc", "ten.bin pattern.bin", "SET PLOC=0\r\n", ploc_banner + "ten.bin is greater than pattern.bin\r\n", 0,
         "PLOC", "0"},
        {"ploc", "missing.bin looked.bin", "", ploc_banner + "Can't find missing.bin\r\n", 1, "PLOC", ""},
        {"ploc", "pattern.bin missing.bin", "", ploc_banner + "Can't find missing.bin\r\n", 2, "PLOC", ""},
        {"ploc", "pattern.bin", "", ploc_banner + ploc_usage, 3, "PLOC", ""},
        {"ploc", "pattern.bin looked.bin $0", "", ploc_banner + "Illegal parameter: $0\r\n" + ploc_usage, 3, "PLOC",
         ""},
        {"pach", "abc.bin ten.bin 2", pach_banner, "", 0, nullptr, ""},
        {"pach", "missing.bin ten.bin 2", pach_banner + "Can't open missing.bin\r\n", "", 1, nullptr, ""},
        {"pach", "abc.bin missing.bin 2", pach_banner + "Can't find missing.bin\r\n", "", 2, nullptr, ""},
        {"pach", "abc.bin ten.bin 11", pach_banner + pach_usage, "", 3, nullptr, ""},
        {"pach", "abc.bin ten.bin", pach_banner + pach_usage, "", 3, nullptr, ""},
        {"sizr", "ten.bin", "SET SIZR=10\r\n", sizr_banner, 0, "SIZR", "10"},
        {"sizr", "T*.BIN", "SET SIZR=10\r\n", sizr_banner, 0, "SIZR", "10"},
        {"sizr", "missing.bin", "", sizr_banner + "missing.bin not found\r\n", 1, "SIZR", ""},
        {"sizr", "", "", sizr_banner + sizr_usage, 3, "SIZR", ""},
        {"sizr", "ten.bin abc.bin", "", sizr_banner + sizr_usage, 3, "SIZR", ""},
    };
    for (const BatchCase& c : cases) expect_batch_case(c);
}

// Windows fails another program's read or write in a locked range; Wine
// keeps the locks but lets reads and writes through.
bool host_enforces_locks()
{
    TempFolder probe;
    const std::string path = probe.file("probe.bin");
    write_file(path, ten);
    LockedFile lock(path);
    HANDLE other = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    char byte = 0;
    DWORD got = 0;
    bool read = ::ReadFile(other, &byte, 1, &got, nullptr);
    ::CloseHandle(other);
    return !read;
}

TEST(BatchFiles, SeeRunTimeErrorCodes)
{
    if (!host_enforces_locks()) GTEST_SKIP() << "this host lets reads and writes into a locked range (Wine does)";
    // The lock violation, host error 33, is the code.
    const BatchCase cases[] = {
        {"ploc", "pattern.bin locked.bin", "Runtime error 033 at 0003:0003.\r\n", ploc_banner, 33, "PLOC", "", true},
        {"pach", "abc.bin locked.bin 1", pach_banner + "Runtime error 033 at 0004:0009.\r\n", "", 33, nullptr, "",
         true},
    };
    for (const BatchCase& c : cases) expect_batch_case(c);
}

// ---- Names as batch files hand them over ----------------------------------

// The batch file wrote nothing itself, and left the files so.
void expect_files(const RunResult& run, const TempFolder& folder,
                  std::initializer_list<std::pair<const char*, Bytes>> files)
{
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    for (const auto& [name, contents] : files) EXPECT_EQ(read_file(folder.file(name)), contents) << name;
}

// A batch file picks a file by its size among names that a code page would
// turn into one another, and hands its name to the tools; the batch file
// itself holds plain letters only, as cmd.exe reads it in the console's code
// page.
TEST(BatchFiles, NamesOutsideTheCodePageReachTheRightFile)
{
    TempFolder folder;
    write_file(folder.file("za\xc5\x82.bin"), "fifteen bytes!!");
    write_file(folder.file("zal.bin"), "plain");
    write_file(folder.file("fix.bin"), "XX");
    RunResult run = run_batch(folder, "@ECHO OFF\n"
                                      "FOR %%A IN (z*.bin) DO IF %%~zA==15 CALL :FIX %%A\n"
                                      "GOTO :EOF\n"
                                      ":FIX\n"
                                      "sizr %1 > SIZE.BAT 2> ERR.TXT\n"
                                      "pach fix.bin %1 1 > PACH.TXT\n"
                                      "ECHO [%ERRORLEVEL%]> LEVEL.TXT\n");
    expect_files(run, folder,
                 {{"SIZE.BAT", "SET SIZR=15\r\n"}, {"ERR.TXT", sizr_banner}, {"PACH.TXT", pach_banner},
                  {"LEVEL.TXT", "[0]\r\n"}, {"za\xc5\x82.bin", "XXfteen bytes!!"}, {"zal.bin", "plain"}});

    // Each character of the Cyrillic name is a "?" in the code page, which
    // sizr would take for a wildcard.
    write_file(folder.file("\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.bin"), "123456");
    write_file(folder.file("abcd.bin"), "1234");
    run = run_batch(folder, "@ECHO OFF\nFOR %%A IN (????.bin) DO IF %%~zA==6 sizr %%A > SIZE.BAT 2> ERR.TXT\n");
    expect_files(run, folder, {{"SIZE.BAT", "SET SIZR=6\r\n"}, {"ERR.TXT", sizr_banner}});
}

// Names with blanks, quoted as batch files quote them, also through the
// folder of the batch file itself ("%~dp0", which ends with a backslash).
TEST(BatchFiles, QuotedNamesWithBlanks)
{
    TempFolder folder;
    std::filesystem::create_directories(path_of(folder.file("Program Files\\Game")));
    write_file(folder.file("Program Files\\Game\\GAME.EXE"), "MZ header SIG! rest");
    write_file(folder.file("my sig.bin"), "SIG!");
    write_file(folder.file("my fix.bin"), "NEW!");
    RunResult run = run_batch(folder,
                              "@ECHO OFF\n"
                              "ploc \"%~dp0my sig.bin\" \"%~dp0Program Files\\Game\\GAME.EXE\" > FOUND.BAT 2> ERR.TXT\n"
                              "CALL FOUND.BAT\n"
                              "pach \"my fix.bin\" \"Program Files\\Game\\GAME.EXE\" %PLOC% > PACH.TXT\n"
                              "sizr \"%~dp0Program Files\\Game\\G*.EXE\" > SIZE.BAT 2>> ERR.TXT\n"
                              "ploc \"my sig.bin\" \"Program Files\\GAME.EXE\" 2>> ERR.TXT\n"
                              "ECHO [%ERRORLEVEL%]> LEVEL.TXT\n"
                              "pach \"my fix.bin\" \"%~dp0Program Files\\Game\" 1 >> PACH.TXT\n"
                              "sizr \"Program Files\\Game\\missing file.exe\" 2>> ERR.TXT\n");
    // A folder is no file to patch, blanks or not.
    expect_files(run, folder,
                 {{"FOUND.BAT", "SET PLOC=11\r\n"},
                  {"Program Files\\Game\\GAME.EXE", "MZ header NEW! rest"},
                  {"SIZE.BAT", "SET SIZR=19\r\n"},
                  {"LEVEL.TXT", "[2]\r\n"},
                  {"PACH.TXT", pach_banner + pach_banner + "Can't find " + name_of(folder.path) + "\\Program Files\\Game\r\n"},
                  {"ERR.TXT", ploc_banner + sizr_banner + ploc_banner + "Can't find Program Files\\GAME.EXE\r\n" +
                                  sizr_banner + "Program Files\\Game\\missing file.exe not found\r\n"}});
}

// ---- The README's example -------------------------------------------------

struct ExampleCase {
    const char* what;
    bool signature_file;  // SIG.BIN exists
    Bytes game;           // GAME.EXE before the run
    bool game_read_only;
    Bytes game_after;
    Bytes out;
    Bytes err;
    Bytes found;  // FOUND.BAT, left behind
    Bytes sized;  // SIZE.BAT, left behind where sizr ran; empty where it did not
};

const Bytes signature = "SIG!";
const Bytes fix = signature + "NEW";  // the signature, then the new bytes
const Bytes head = "MZ" + random_bytes(40, 11);
const Bytes game = head + signature + "ab" + "SIG!end";
const Bytes stopped = "Stopped: see the messages above\r\n";
const Bytes found_at_43 = "SET PLOC=43\r\n";  // the signature follows the 42 bytes of head

void expect_example(const ExampleCase& c)
{
    const std::string example = readme_example("batch");
    ASSERT_FALSE(example.empty()) << "README.md has no ```bat block after <!-- example: batch -->";
    TempFolder folder;
    if (c.signature_file) write_file(folder.file("SIG.BIN"), signature);
    write_file(folder.file("FIX.BIN"), fix);
    const std::string game_file = folder.file("GAME.EXE");
    write_file(game_file, c.game);
    if (c.game_read_only) {
        ASSERT_TRUE(::SetFileAttributesA(game_file.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    // A batch file's own exit status is whatever its last command left.
    RunResult run = run_batch(folder, example);
    ::SetFileAttributesA(game_file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_TRUE(read_file(game_file) == c.game_after) << c.what;
    EXPECT_EQ(read_file(folder.file("FOUND.BAT")), c.found) << c.what;
    if (c.sized.empty())
        EXPECT_FALSE(std::filesystem::exists(folder.file("SIZE.BAT"))) << c.what;
    else
        EXPECT_EQ(read_file(folder.file("SIZE.BAT")), c.sized) << c.what;
}

TEST(BatchFiles, ReadmeExampleFindsPatchesAndSizes)
{
    const Bytes patched = head + fix + "IG!end";
    auto now = [](const Bytes& file) { return "GAME.EXE is now " + std::to_string(file.size()) + " bytes\r\n"; };
    auto size_line = [](const Bytes& file) { return "SET SIZR=" + std::to_string(file.size()) + crlf; };
    const ExampleCase cases[] = {
        {"patched", true, game, false, patched, pach_banner + now(patched), ploc_banner + sizr_banner, found_at_43,
         size_line(patched)},
        {"patched past the end", true, head + signature + "ab", false, head + fix, pach_banner + now(head + fix),
         ploc_banner + sizr_banner, found_at_43, size_line(head + fix)},
        {"no signature", true, head, false, head, "The signature is not in GAME.EXE\r\n", ploc_banner,
         "SET PLOC=0\r\n", ""},
        {"no SIG.BIN", false, game, false, game, stopped, ploc_banner + "Can't find SIG.BIN\r\n", "", ""},
    };
    for (const ExampleCase& c : cases) expect_example(c);
}

TEST(BatchFiles, ReadmeExampleStopsAtAReadOnlyGame)
{
    TempFolder probe;
    const std::string file = probe.file("GAME.EXE");
    write_file(file, game);
    ASSERT_TRUE(::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE writable = ::CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ::CloseHandle(writable);
    ::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (writable != INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "this host opens a read-only file for writing (Wine run as root does)";
    expect_example({"read-only GAME.EXE", true, game, true, game, pach_banner + "Can't find GAME.EXE\r\n" + stopped,
                    ploc_banner, found_at_43, ""});
}

// The README's examples for cmd.exe alone. A size past 2147483647, which
// IF would compare wrongly, compared as text of 19 digits:
TEST(BatchFiles, ReadmeExampleComparesSizesPastTwoGibAsText)
{
    const std::string example = readme_example("batch-size");
    ASSERT_FALSE(example.empty()) << "README.md has no ```bat block after <!-- example: batch-size -->";
    const Bytes over = "GAME.EXE is over 4 GiB\r\n";
    const std::pair<std::int64_t, Bytes> sizes[] = {
        {4294967296, over}, {4294967295, ""}, {3000000000, ""}, {99999999999, over}, {10, ""}, {0, ""},
    };
    for (const auto& [size, out] : sizes) {
        TempFolder folder;
        if (!write_sparse_file(folder.file("GAME.EXE"), size, 0, ""))
            GTEST_SKIP() << "this volume keeps no sparse files, and files of over 4 GiB are too large to write";
        RunResult run = run_batch(folder, example);
        EXPECT_EQ(run.out, out) << size;
        EXPECT_EQ(run.err, sizr_banner) << size;
        EXPECT_EQ(read_file(folder.file("SIZE.BAT")), "SET SIZR=" + std::to_string(size) + crlf) << size;
    }
    TempFolder no_game;
    RunResult run = run_batch(no_game, example);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, sizr_banner + "GAME.EXE not found\r\n");
}

// ploc's line taken with FOR /F: a ploc that fails leaves no earlier
// position standing (PLOC is set before the example runs).
TEST(BatchFiles, ReadmeExampleWithForTakesOnlyThisSearchsPosition)
{
    const std::string example = readme_example("batch-for");
    ASSERT_FALSE(example.empty()) << "README.md has no ```bat block after <!-- example: batch-for -->";
    struct ForCase {
        const char* what;
        bool signature_file;
        Bytes game;
        Bytes out;
        Bytes err;
    };
    const ForCase cases[] = {
        {"found", true, game, "SIG.BIN is at 43 in GAME.EXE (0: not there)\r\n", ploc_banner},
        {"not there", true, head, "SIG.BIN is at 0 in GAME.EXE (0: not there)\r\n", ploc_banner},
        {"no SIG.BIN", false, game, stopped, ploc_banner + "Can't find SIG.BIN\r\n"},
    };
    for (const ForCase& c : cases) {
        TempFolder folder;
        if (c.signature_file) write_file(folder.file("SIG.BIN"), signature);
        write_file(folder.file("GAME.EXE"), c.game);
        RunResult run = run_batch(folder, "@SET PLOC=17\n" + example);
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
    }
}

}  // namespace
