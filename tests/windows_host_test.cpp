// What only Windows hosts have, end to end through the built .exe files: the
// process's own command line, names in the ANSI code page, the read-only
// attribute, files that another program holds open, hidden and system files,
// the host's wildcard rules and short names, NUL, CON and the other devices,
// and the console's Ctrl-C and Ctrl-Break; and a size that the host layer
// cannot tell.

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <windows.h>

#include "support/host_error_codes.hpp"
#include "support/platform.hpp"
#include "tests/tool_fixtures.hpp"

namespace {

// ---- The host layer --------------------------------------------------------

TEST(HostPlatform, SizeThatTheHostCannotTellIsNegative)
{
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 0));
    LARGE_INTEGER unknown;
    ASSERT_FALSE(::GetFileSizeEx(reader, &unknown)) << "the host tells a pipe's size";
    EXPECT_LT(host_platform.size(reinterpret_cast<PlatformHandle>(reader)), 0);
    ::CloseHandle(reader);
    ::CloseHandle(writer);
    TempFolder folder;
    write_file(folder.file("seven"), "1234567");
    PlatformHandle file = 0;
    ASSERT_EQ(host_platform.open_existing(folder.file("seven").c_str(), AccessMode::read_only, &file), 0);
    EXPECT_EQ(host_platform.size(file), 7);
    EXPECT_EQ(host_platform.close(file), 0);
}

struct HostErrorCase {
    HostCall call;
    DWORD host_error;
    int code;
};

TEST(HostPlatform, EachErrorNumberGivesItsCode)
{
    using C = HostCall;
    const HostErrorCase cases[] = {
        // A volume or device without a flush keeps nothing back.
        {C::flush, ERROR_INVALID_FUNCTION, 0},   {C::flush, ERROR_NOT_SUPPORTED, 0},
        {C::write, ERROR_INVALID_FUNCTION, 1},   {C::write, ERROR_NOT_SUPPORTED, 50},
        // A full volume, a quota or the largest file is a short write.
        {C::flush, ERROR_DISK_FULL, 101},        {C::flush, ERROR_HANDLE_DISK_FULL, 101},
        {C::write, ERROR_DISK_FULL, 101},        {C::write, 1295, 101},
        {C::write, ERROR_FILE_TOO_LARGE, 101},
        // An I/O error tells the direction.
        {C::read, ERROR_IO_DEVICE, 161},         {C::write, ERROR_IO_DEVICE, 160},
        {C::flush, ERROR_IO_DEVICE, 160},        {C::open, ERROR_IO_DEVICE, 162},
        // DOS's own numbers, and the hardware-level ones from 150 up.
        {C::open, ERROR_FILE_NOT_FOUND, 2},      {C::open, ERROR_PATH_NOT_FOUND, 3},
        {C::open, ERROR_ACCESS_DENIED, 5},       {C::open, ERROR_SHARING_VIOLATION, 32},
        {C::open, ERROR_INVALID_NAME, 3},        {C::open, ERROR_FILENAME_EXCED_RANGE, 3},
        {C::open, ERROR_DIRECTORY, 3},           {C::open, ERROR_OUTOFMEMORY, 8},
        {C::write, ERROR_WRITE_PROTECT, 150},    {C::read, ERROR_NOT_READY, 152},
        {C::write, ERROR_GEN_FAILURE, 162},      {C::write, ERROR_BROKEN_PIPE, 162},
        {C::write, ERROR_NO_DATA, 162},          {C::open, 1000, 162},
    };
    for (const HostErrorCase& c : cases)
        EXPECT_EQ(tool_error_code(c.call, static_cast<long>(c.host_error)), c.code) << "error " << c.host_error;
}

// ---- The command line -----------------------------------------------------

// The command line as a program gets it from cmd.exe: the name as typed, then
// the tail untouched.
struct CommandLineCase {
    std::string tail;
    Bytes out;
    Bytes err;
    int status;
};

TEST_F(SearchTool, QuotesAreOrdinaryCharacters)
{
    write_file(pattern, "needle");
    write_file(looked, "haystack with a needle");
    write_file(folder.file("A B"), "needle");
    const CommandLineCase cases[] = {
        {" \"A B\" looked.bin", "", ploc_banner + "Can't find \"A\r\n", 1},
        {" pattern.bin \"looked.bin\"", "", ploc_banner + "Can't find \"looked.bin\"\r\n", 2},
        {" \"pattern.bin looked.bin\"", "", ploc_banner + "Can't find \"pattern.bin\r\n", 1},
        {" pattern.bin looked.bin \"1\"", "", ploc_banner + "Illegal parameter: \"1\"\r\n" + ploc_usage, 3},
        {" \"\" pattern.bin looked.bin", "", ploc_banner + "Can't find \"\"\r\n", 1},
        {"\tpattern.bin\t\tlooked.bin\t", "SET PLOC=17\r\n", ploc_banner, 0},
    };
    const std::string quoted_name = quoted_program(PLOC_PROGRAM);
    for (const CommandLineCase& c : cases) {
        RunOptions in_folder;
        in_folder.working_folder = folder.path.string();
        RunResult run = run_command_line(PLOC_PROGRAM, quoted_name + c.tail, in_folder);
        EXPECT_EQ(run.out, c.out) << c.tail;
        EXPECT_EQ(run.err, c.err) << c.tail;
        EXPECT_EQ(run.status, c.status) << c.tail;
    }
}

TEST_F(SearchTool, ProgramNameEndsAsTheHostDelimitsIt)
{
    write_file(pattern, "needle");
    write_file(looked, "haystack with a needle");
    RunOptions in_folder;
    in_folder.working_folder = folder.path.string();
    // A quoted name ends at its closing quote, even with no blank after it.
    const std::string quoted_name = quoted_program(PLOC_PROGRAM);
    expect_run(run_command_line(PLOC_PROGRAM, quoted_name + "pattern.bin looked.bin", in_folder), "SET PLOC=17\r\n",
               ploc_banner, 0);
    // A name without quotes ends at the first blank or tab, whatever it holds.
    for (const char* line : {"ploc pattern.bin looked.bin", "ploc\tpattern.bin looked.bin",
                             "x:\\any\"where\\ploc.exe pattern.bin looked.bin"})
        expect_run(run_command_line(PLOC_PROGRAM, line, in_folder), "SET PLOC=17\r\n", ploc_banner, 0);
    expect_run(run_command_line(PLOC_PROGRAM, "ploc", in_folder), "", ploc_banner + ploc_usage, 3);
}

TEST_F(PatchTool, QuotesAreOrdinaryCharacters)
{
    write_file(inserted, "abc");
    write_file(modified, "0123456789");
    expect_run(pach({"\"inserted.bin\"", "modified.bin", "1"}), pach_banner + "Can't open \"inserted.bin\"\r\n", "", 1);
    expect_run(pach({"inserted.bin", "\"modified.bin\"", "1"}), pach_banner + "Can't find \"modified.bin\"\r\n", "", 2);
    expect_run(pach({"inserted.bin", "modified.bin", "\"1\""}), pach_banner + pach_usage, "", 3);
    expect_run(pach({"\"inserted.bin", "modified.bin\"", "1"}), pach_banner + "Can't find modified.bin\"\r\n", "", 2);
    EXPECT_EQ(read_file(modified), "0123456789");
}

TEST_F(LengthTool, QuotesAreOrdinaryCharacters)
{
    write_file(folder.file("five"), "12345");
    write_file(folder.file("a b"), "12");
    expect_run(sizr({"\"five\""}), "", sizr_banner + "\"five\" not found\r\n", 1);
    expect_run(sizr({"\"a b\""}), "", sizr_banner + sizr_usage, 3);
}

// Bytes from 128 up belong to names, which the host reads in the process's
// ANSI code page, as the file was made here.
TEST_F(LengthTool, NamesInTheAnsiCodePage)
{
    const std::string name = "caf\xE9 \xC4rger.txt";
    const std::string word = name.substr(0, name.find(' '));
    // Made beside the path library, which would convert the name itself.
    const std::string path = folder.path.string() + "\\" + word;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "code page " << ::GetACP();
    DWORD written = 0;
    ::WriteFile(file, "1234", 4, &written, nullptr);
    ::CloseHandle(file);
    expect_size(word, 4);
    expect_size("caf?", 4);
    expect_not_found("caf\xE9\xE9");
    // Messages quote names byte for byte.
    expect_run(run_program_in(folder, PLOC_PROGRAM, {name}), "", ploc_banner + "Can't find \xC4rger.txt\r\n", 2);
    expect_run(run_program_in(folder, PLOC_PROGRAM, {word, word}), "SET PLOC=1\r\n", ploc_banner, 0);
}

// ---- The read-only attribute ----------------------------------------------

void set_attributes(const std::string& path, DWORD attributes)
{
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), attributes)) << path << ": error " << ::GetLastError();
}

// Windows refuses to write a read-only file to everyone; Wine leaves it to
// the Unix permissions, which let root write all the same.
bool host_refuses_writing(const std::string& path)
{
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    ::CloseHandle(file);
    return false;
}

TEST_F(PatchTool, ReadOnlyAttributeRefusesTheModifiedFile)
{
    write_file(inserted, "abc");
    write_file(modified, "0123456789");
    // A read-only inserted file is only read.
    set_attributes(inserted, FILE_ATTRIBUTE_READONLY);
    expect_run(pach({"inserted.bin", "modified.bin", "1"}), pach_banner, "", 0);
    EXPECT_EQ(read_file(modified), "abc3456789");
    set_attributes(inserted, FILE_ATTRIBUTE_NORMAL);

    write_file(modified, "0123456789");
    set_attributes(modified, FILE_ATTRIBUTE_READONLY);
    const bool refused = host_refuses_writing(modified);
    if (refused) {
        expect_run(pach({"inserted.bin", "modified.bin", "1"}), pach_banner + "Can't find modified.bin\r\n", "", 2);
        EXPECT_EQ(read_file(modified), "0123456789");
    }
    set_attributes(modified, FILE_ATTRIBUTE_NORMAL);
    if (!refused) GTEST_SKIP() << "this host opens a read-only file for writing (Wine run as root does)";
}

TEST_F(SearchTool, ReadOnlyFilesAreSearched)
{
    write_file(pattern, "needle");
    write_file(looked, "haystack with a needle");
    set_attributes(pattern, FILE_ATTRIBUTE_READONLY);
    set_attributes(looked, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    expect_run(ploc({"pattern.bin", "looked.bin"}), "SET PLOC=17\r\n", ploc_banner, 0);
    set_attributes(pattern, FILE_ATTRIBUTE_NORMAL);
    set_attributes(looked, FILE_ATTRIBUTE_NORMAL);
}

// ---- Files that another program holds open ---------------------------------

// The test program holds the file open for reading, sharing it as asked.
struct HeldFile {
    HANDLE file;
    HeldFile(const std::string& path, DWORD sharing)
        : file(::CreateFileA(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr))
    {
        if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + path);
    }
    ~HeldFile() { ::CloseHandle(file); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
};

struct HeldCase {
    const char* program;
    std::vector<std::string> arguments;
    Bytes out;
    Bytes err;
    int status;
};

TEST(HeldFiles, OpenOnlyWhereTheHolderShares)
{
    TempFolder folder;
    write_file(folder.file("pattern.bin"), "needle");
    write_file(folder.file("looked.bin"), "haystack with a needle");
    write_file(folder.file("abc.bin"), "abc");
    write_file(folder.file("held.bin"), "0123456789");
    const HeldCase unshared[] = {
        {PLOC_PROGRAM, {"held.bin", "looked.bin"}, "", ploc_banner + "Can't find held.bin\r\n", 1},
        {PLOC_PROGRAM, {"pattern.bin", "held.bin"}, "", ploc_banner + "Can't find held.bin\r\n", 2},
        {PACH_PROGRAM, {"abc.bin", "held.bin", "1"}, pach_banner + "Can't find held.bin\r\n", "", 2},
        {PACH_PROGRAM, {"held.bin", "looked.bin", "1"}, pach_banner + "Can't open held.bin\r\n", "", 1},
        {SIZR_PROGRAM, {"held.bin"}, "SET SIZR=10\r\n", sizr_banner, 0},  // never opened
    };
    // Shared for reading alone: the tools may read it, but pach cannot write.
    const HeldCase shared_for_reading[] = {
        {PLOC_PROGRAM, {"456", "held.bin"}, "SET PLOC=5\r\n", ploc_banner, 0},
        {PACH_PROGRAM, {"abc.bin", "held.bin", "1"}, pach_banner + "Can't find held.bin\r\n", "", 2},
        {PACH_PROGRAM, {"held.bin", "looked.bin", "1"}, pach_banner, "", 0},
    };
    write_file(folder.file("456"), "456");
    {
        HeldFile held(folder.file("held.bin"), 0);
        for (const HeldCase& c : unshared)
            expect_run(run_program_in(folder, c.program, c.arguments), c.out, c.err, c.status);
    }
    {
        HeldFile held(folder.file("held.bin"), FILE_SHARE_READ);
        for (const HeldCase& c : shared_for_reading)
            expect_run(run_program_in(folder, c.program, c.arguments), c.out, c.err, c.status);
    }
    EXPECT_EQ(read_file(folder.file("held.bin")), "0123456789");
    EXPECT_EQ(read_file(folder.file("looked.bin")), "0123456789ith a needle");
}

// ---- sizr and the host's directory search ---------------------------------

TEST_F(LengthTool, HiddenSystemFilesAndFoldersArePassedOver)
{
    // Each folder holds one ordinary file of 7 bytes beside the others, so a
    // wildcard finds it whatever the folder's order.
    struct Entry {
        const char* name;
        DWORD attributes;  // 0 for a folder
    };
    const Entry entries[] = {
        {"hidden.bin", FILE_ATTRIBUTE_HIDDEN},
        {"system.bin", FILE_ATTRIBUTE_SYSTEM},
        {"both.bin", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"folder.bin", 0},
    };
    for (const Entry& entry : entries) {
        std::string path = folder.file(entry.name);
        if (entry.attributes == 0) {
            std::filesystem::create_directory(path);
        } else {
            write_file(path, "123");
            set_attributes(path, entry.attributes);
        }
        expect_not_found(entry.name);
    }
    expect_not_found("*.bin");
    expect_not_found("*");
    write_file(folder.file("ordinary.bin"), "1234567");
    for (const char* name : {"*.bin", "*", "*.*", "????????.bin"}) expect_size(name, 7);
    // Read-only and archive files are ordinary.
    write_file(folder.file("read-only.dat"), "12345");
    set_attributes(folder.file("read-only.dat"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    expect_size("read-only.dat", 5);
    expect_size("*.dat", 5);
    for (const Entry& entry : entries)
        if (entry.attributes != 0) set_attributes(folder.file(entry.name), FILE_ATTRIBUTE_NORMAL);
    set_attributes(folder.file("read-only.dat"), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(LengthTool, WildcardsFollowTheHostsRules)
{
    write_file(folder.file("Seven.Dat"), "1234567");
    std::filesystem::create_directory(folder.file("sub"));
    write_file(folder.file("sub/noext"), "123");
    write_file(folder.file("sub/longer file name.text"), "");
    // Names and wildcards are matched without regard to case.
    for (const char* name : {"SEVEN.DAT", "seven.dat", "S*.D?T", "*.DAT", "sEvEn.*", "*EVEN*"}) expect_size(name, 7);
    // "*.*" matches a name without a dot, as "*" does; "noext." names it too.
    std::filesystem::remove(folder.file("sub/longer file name.text"));
    for (const char* name : {"sub\\*.*", "sub/*.*", "sub\\*", "SUB\\NOEXT", "sub\\noext.", "sub\\n?ext"})
        expect_size(name, 3);
    expect_not_found("sub\\*.x");
    expect_not_found("sub\\noext?x");
}

TEST_F(LengthTool, ShortNamesFindTheFile)
{
    std::string name = folder.file("a rather long file name.text");
    write_file(name, "1234");
    char short_path[MAX_PATH];
    DWORD length = ::GetShortPathNameA(name.c_str(), short_path, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::string short_name = std::filesystem::path(std::string(short_path, length)).filename().string();
    if (short_name == "a rather long file name.text") GTEST_SKIP() << "this volume keeps no short names";
    expect_size(short_name, 4);
    expect_size(short_name.substr(0, 3) + "*", 4);
}

// ---- Devices ----------------------------------------------------------------

TEST_F(SearchTool, NulAsStandardOutputTakesTheResultLine)
{
    write_file(pattern, "needle");
    write_file(looked, "haystack with a needle");
    expect_run(ploc({"pattern.bin", "looked.bin"}, stdout_to(StdoutTo::null_device)), "", ploc_banner, 0);
}

TEST_F(PatchTool, NulAsStandardOutputTakesEveryLine)
{
    write_file(inserted, "abc");
    write_file(modified, "0123456789");
    expect_run(pach({"inserted.bin", "modified.bin", "1"}, stdout_to(StdoutTo::null_device)), "", "", 0);
    EXPECT_EQ(read_file(modified), "abc3456789");
    expect_run(pach({"inserted.bin", "modified.bin", "11"}, stdout_to(StdoutTo::null_device)), "", "", 3);
}

TEST_F(LengthTool, NulAsStandardOutputTakesTheResultLine)
{
    write_file(folder.file("five"), "12345");
    expect_run(sizr({"five"}, stdout_to(StdoutTo::null_device)), "", sizr_banner, 0);
}

// Device names stand for devices in any folder and with any extension.
const char* const device_names[] = {"NUL", "nul", "CON", "COM1", "LPT1", "AUX", "PRN", "nul.txt", "sub\\NUL"};

TEST_F(SearchTool, DeviceNamesAreRefused)
{
    write_file(pattern, "needle");
    write_file(looked, "haystack with a needle");
    std::filesystem::create_directory(folder.file("sub"));
    for (const char* device : device_names) {
        expect_run(ploc({device, "looked.bin"}), "", ploc_banner + "Can't find " + device + crlf, 1);
        expect_run(ploc({"pattern.bin", device}), "", ploc_banner + "Can't find " + device + crlf, 2);
    }
    expect_run(ploc({"sub", "looked.bin"}), "", ploc_banner + "Can't find sub\r\n", 1);
}

TEST_F(PatchTool, DeviceNamesAreRefused)
{
    write_file(inserted, "abc");
    write_file(modified, "0123456789");
    std::filesystem::create_directory(folder.file("sub"));
    for (const char* device : device_names) {
        expect_run(pach({"inserted.bin", device, "1"}), pach_banner + "Can't find " + device + crlf, "", 2);
        expect_run(pach({device, "modified.bin", "1"}), pach_banner + "Can't open " + device + crlf, "", 1);
    }
    EXPECT_EQ(read_file(modified), "0123456789");
}

TEST_F(LengthTool, DeviceNamesAreNotFound)
{
    std::filesystem::create_directory(folder.file("sub"));
    for (const char* device : device_names) expect_not_found(device);
}

// ---- Keyboard break -------------------------------------------------------

// The test program shares a console with the tool and lets the event pass
// over itself; false when the host cannot give it a console.
bool share_a_console()
{
    ::FreeConsole();
    if (!::AllocConsole()) return false;
    ::SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
    return true;
}

struct BreakOutcome {
    RunResult run;
    DWORD generate_error = 0;  // 0 when the event was sent
};

// Runs the command line in the folder and sends the event to the console's
// processes as soon as at_work says that the tool is at its work; a tool
// that gets no event is ended.
BreakOutcome break_during(const TempFolder& folder, const std::string& program, const std::string& command_line,
                          DWORD event, const std::function<bool(const RunningProgram&)>& at_work)
{
    BreakOutcome outcome;
    RunOptions in_folder;
    in_folder.working_folder = folder.path.string();
    outcome.run = run_command_line(program, command_line, in_folder, [&](const RunningProgram& running) {
        HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, running.process_id);
        // A tool that ends before it is at work shows its own status.
        while (!at_work(running) && ::WaitForSingleObject(process, 2) == WAIT_TIMEOUT) {
        }
        if (!::GenerateConsoleCtrlEvent(event, 0)) {
            outcome.generate_error = ::GetLastError();
            ::TerminateProcess(process, 1);
        }
        ::CloseHandle(process);
    });
    return outcome;
}

class KeyboardBreak : public ::testing::Test {
protected:
    TempFolder folder;

    void SetUp() override
    {
        if (!share_a_console()) GTEST_SKIP() << "no console for the test program";
    }

    // Zeros that take seconds to read or copy, and no room on the disk.
    bool make_long_file(std::int64_t size) { return write_sparse_file(folder.file("long.bin"), size, 0, ""); }

    // ploc looks for a byte that 64 GiB of zeros lack; the banner on the
    // error handle tells that it has started.
    BreakOutcome break_search(DWORD event)
    {
        write_file(folder.file("x.bin"), "x");
        return break_during(folder, PLOC_PROGRAM, "ploc x.bin long.bin", event, [](const RunningProgram& running) {
            return std::filesystem::file_size(running.stderr_file) >= ploc_banner.size();
        });
    }
};

TEST_F(KeyboardBreak, CtrlCEndsASearchWithStatus255)
{
    if (!make_long_file(64LL << 30)) GTEST_SKIP() << "no sparse files here";
    BreakOutcome outcome = break_search(CTRL_C_EVENT);
    ASSERT_EQ(outcome.generate_error, 0u);
    expect_run(outcome.run, "", ploc_banner, 255);
}

TEST_F(KeyboardBreak, CtrlCEndsAPatchAfterHandingOverTheBanner)
{
    // The banner waits in standard output's buffer while pach copies the long
    // file over a short one; the file's growth tells that the copy runs.
    // pach checks that the volume has room for all 8 GiB; the break ends the
    // copy long before.
    constexpr std::int64_t long_size = 8LL << 30;
    if (!make_long_file(long_size)) GTEST_SKIP() << "no sparse files here";
    const std::string modified = folder.file("modified.bin");
    write_file(modified, "0123456789");
    BreakOutcome outcome = break_during(folder, PACH_PROGRAM, "pach long.bin modified.bin 1", CTRL_C_EVENT,
                                        [&](const RunningProgram&) { return std::filesystem::file_size(modified) > 10; });
    ASSERT_EQ(outcome.generate_error, 0u);
    expect_run(outcome.run, pach_banner, "", 255);
    EXPECT_LT(static_cast<std::int64_t>(std::filesystem::file_size(modified)), long_size);
    std::ifstream written(modified, std::ios::binary);
    char start[10] = {'x'};
    written.read(start, 10);
    EXPECT_EQ(Bytes(start, 10), Bytes(10, '\0'));
}

TEST_F(KeyboardBreak, CtrlBreakEndsASearchWithStatus255)
{
    if (!make_long_file(64LL << 30)) GTEST_SKIP() << "no sparse files here";
    BreakOutcome outcome = break_search(CTRL_BREAK_EVENT);
    // Wine 8 generates Ctrl-C alone and fails Ctrl-Break with code 6.
    if (outcome.generate_error != 0)
        GTEST_SKIP() << "the host cannot generate Ctrl-Break (error " << outcome.generate_error << ")";
    expect_run(outcome.run, "", ploc_banner, 255);
}

}  // namespace
