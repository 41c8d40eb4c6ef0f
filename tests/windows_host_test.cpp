// What only Windows hosts have, end to end through the built .exe files: the
// process's own command line and its length, names outside any code page,
// paths past MAX_PATH, the read-only
// attribute, files that another program holds open, hidden and system files,
// the host's wildcard rules and short names, NUL, CON and the other devices,
// and the console's Ctrl-C and Ctrl-Break; and a size that the host layer
// cannot tell.

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// A command line as a program gets it from cmd.exe: the tool's quoted name,
// then the tail as typed, split as every Windows C program splits it.
struct CommandLineCase {
    const char* program;
    std::string tail;
    Bytes out;
    Bytes err;
    int status;
};

void expect_command_lines(const TempFolder& folder, const std::vector<CommandLineCase>& cases)
{
    for (const CommandLineCase& c : cases) {
        RunOptions in_folder;
        in_folder.working_folder = name_of(folder.path);
        RunResult run = run_command_line(c.program, quoted_program(c.program) + c.tail, in_folder);
        EXPECT_EQ(run.out, c.out) << c.tail;
        EXPECT_EQ(run.err, c.err) << c.tail;
        EXPECT_EQ(run.status, c.status) << c.tail;
    }
}

TEST(CommandLine, WordsAsWindowsProgramsSplitThem)
{
    TempFolder folder;
    write_file(folder.file("pattern.bin"), "needle");
    write_file(folder.file("looked.bin"), "haystack with a needle");
    write_file(folder.file("A B"), "needle");
    write_file(folder.file("mygame.bin"), "0123456789");
    std::filesystem::create_directory(folder.file("sub folder"));
    write_file(folder.file("sub folder\\pattern.bin"), "needle");
    const Bytes found = "SET PLOC=17\r\n";
    const std::string drive = name_of(folder.path).substr(0, 2);  // "C:", the working folder's drive
    expect_command_lines(folder, {
        {PLOC_PROGRAM, " \"A B\" looked.bin", found, ploc_banner, 0},
        {PLOC_PROGRAM, " pattern.bin \"looked.bin\"", found, ploc_banner, 0},
        {PLOC_PROGRAM, " pattern.bin looked.bin \"1\"", found, ploc_banner, 0},
        {PLOC_PROGRAM, "\tpattern.bin\t\tlooked.bin\t", found, ploc_banner, 0},
        {PLOC_PROGRAM, " pat\"tern.b\"in look\"\"ed.bin", found, ploc_banner, 0},
        {PLOC_PROGRAM, " \"A \"B looked.bin \"\"17", found, ploc_banner, 0},
        {PLOC_PROGRAM, " \"sub folder\\pattern.bin\" looked.bin", found, ploc_banner, 0},
        {PLOC_PROGRAM, " \"sub folder\\\\\"pattern.bin looked.bin", found, ploc_banner, 0},
        {PLOC_PROGRAM, " \"sub folder/../sub folder/pattern.bin\" .\\looked.bin", found, ploc_banner, 0},
        {PLOC_PROGRAM, " " + drive + "pattern.bin \"" + drive + "sub folder\\..\\looked.bin\"", found, ploc_banner, 0},
        {PLOC_PROGRAM, " \"pattern.bin looked.bin\"", "", ploc_banner + ploc_usage, 3},
        {PLOC_PROGRAM, " \"A B looked.bin", "", ploc_banner + ploc_usage, 3},
        {PLOC_PROGRAM, " \"\" pattern.bin looked.bin", "", ploc_banner + "Can't find \r\n", 1},
        {PLOC_PROGRAM, " pattern.bin \"missing file.bin\"", "", ploc_banner + "Can't find missing file.bin\r\n", 2},
        {PLOC_PROGRAM, " pattern.bin looked\\\"bin", "", ploc_banner + "Can't find looked\"bin\r\n", 2},
        {PLOC_PROGRAM, " pattern.bin looked.bin \\\"1\\\"", "",
         ploc_banner + "Illegal parameter: \"1\"\r\n" + ploc_usage, 3},
        {PLOC_PROGRAM, " pattern.bin looked.bin \"1 \"", "", ploc_banner + "Illegal parameter: 1 \r\n" + ploc_usage, 3},
        {PACH_PROGRAM, " \"A B\" \"missing file.bin\" 1", pach_banner + "Can't find missing file.bin\r\n", "", 2},
        {PACH_PROGRAM, " \"no such file\" looked.bin 1", pach_banner + "Can't open no such file\r\n", "", 1},
        {PACH_PROGRAM, " \"A B\" looked.bin \"1\" \"\"", pach_banner + pach_usage, "", 3},
        {PACH_PROGRAM, " \"A B\" \"looked.bin\" \"1\"", pach_banner, "", 0},
        // "" within quotes is a quote, which no file name holds: mygame.bin
        // is not the file named.
        {PACH_PROGRAM, " \"A B\" \"my\"\"game.bin\" 1", pach_banner + "Can't find my\"game.bin\r\n", "", 2},
        {PACH_PROGRAM, " \"A B\" my\"\"game.bin 1", pach_banner, "", 0},
        {SIZR_PROGRAM, " a\"b\"\" c d", "", sizr_banner + "ab\" c d not found\r\n", 1},
        {SIZR_PROGRAM, " \"my\"\"\"game.bin", "", sizr_banner + "my\"game.bin not found\r\n", 1},
        {SIZR_PROGRAM, " \"\"\"my\"\"game.bin\"\"\"", "", sizr_banner + "\"my\"game.bin\" not found\r\n", 1},
        // Asked for the usage text as ploc and pach give it for one argument.
        {SIZR_PROGRAM, " /?", "", sizr_banner + sizr_usage, 3},
        {SIZR_PROGRAM, " --help", "", sizr_banner + sizr_usage, 3},
        {SIZR_PROGRAM, " \"/?\"", "", sizr_banner + sizr_usage, 3},
        {SIZR_PROGRAM, " \"A B\"", "SET SIZR=6\r\n", sizr_banner, 0},
        {SIZR_PROGRAM, " \"sub folder\\*\"", "SET SIZR=6\r\n", sizr_banner, 0},
        {SIZR_PROGRAM, " A B", "", sizr_banner + sizr_usage, 3},
        {SIZR_PROGRAM, " \"A C\"", "", sizr_banner + "A C not found\r\n", 1},
        {SIZR_PROGRAM, " \"\"", "", sizr_banner + " not found\r\n", 1},
    });
    EXPECT_EQ(read_file(folder.file("looked.bin")), "needleck with a needle");
    EXPECT_EQ(read_file(folder.file("mygame.bin")), "needle6789");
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

// The code page in which the tools show names, as cmd.exe shows what they
// write: the console's, else the OEM one.
UINT console_code_page()
{
    UINT code_page = ::GetConsoleOutputCP();
    return code_page != 0 ? code_page : ::GetOEMCP();
}

// Names outside any ANSI code page: Polish, Cyrillic, CJK and a character
// outside the Basic Multilingual Plane, each beside a look-alike of plain
// letters that a conversion to a code page would turn it into.
// The look-alike is a plain name that the name's form in a code page ("?"
// for each character it lacks) would match.
struct ForeignName {
    std::string name;
    std::string look_alike;
    std::string shown;  // in a message, in the code pages 437, 850 and 1252
};

const ForeignName foreign_names[] = {
    {"za\xc5\x82.bin", "zal.bin", "za?.bin"},
    {"\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.bin", "abcd.bin", "????.bin"},
    {"\xe6\x96\x87\xe4\xbb\xb6.bin", "ab.bin", "??.bin"},
    {"\xf0\x9f\x98\x80.bin", "ab.bin", "?.bin"},
    // The first character past the Basic Multilingual Plane, and one of the
    // last plane's, each a pair of UTF-16 units.
    {"\xf0\x90\x80\x80.bin", "ab.bin", "?.bin"},
    {"\xf4\x80\x80\x80.bin", "ab.bin", "?.bin"},
};

// What a message shows of a name: the code page's bytes, "?" for each
// character that it lacks. The table holds the code pages that a western
// host has; others are asked of the host, character by character.
std::string shown_name(const ForeignName& name)
{
    UINT code_page = console_code_page();
    if (code_page == CP_UTF8) return name.name;
    if (code_page == 437 || code_page == 850 || code_page == 1252) return name.shown;
    std::string shown;
    const std::wstring units = wide(name.name);
    for (std::size_t i = 0; i < units.size(); ++i) {
        int count = units[i] >= 0xD800 && units[i] <= 0xDBFF ? 2 : 1;
        char bytes[8];
        BOOL defaulted = FALSE;
        int length = ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, &units[i], count, bytes, sizeof bytes,
                                           "?", &defaulted);
        shown += length <= 0 || defaulted ? std::string("?") : std::string(bytes, static_cast<std::size_t>(length));
        i += static_cast<std::size_t>(count - 1);
    }
    return shown;
}

TEST(ForeignNames, EveryToolWorksOnTheNamedFileAndShowsWhatTheCodePageLacksAsQuestionMarks)
{
    for (const ForeignName& foreign : foreign_names) {
        SCOPED_TRACE(foreign.look_alike);
        TempFolder folder;
        const std::string& look_alike = foreign.look_alike;
        write_file(folder.file(foreign.name), "0123456789abcde");
        write_file(folder.file(look_alike), "plain");
        write_file(folder.file("fix.bin"), "XX");
        write_file(folder.file("9ab.bin"), "9ab");
        expect_run(run_program_in(folder, SIZR_PROGRAM, {foreign.name}), "SET SIZR=15\r\n", sizr_banner, 0);
        expect_run(run_program_in(folder, PLOC_PROGRAM, {"9ab.bin", foreign.name}), "SET PLOC=10\r\n", ploc_banner, 0);
        expect_run(run_program_in(folder, PACH_PROGRAM, {"fix.bin", foreign.name, "2"}), pach_banner, "", 0);
        expect_run(run_program_in(folder, PACH_PROGRAM, {foreign.name, "fix.bin", "1"}), pach_banner, "", 0);
        EXPECT_EQ(read_file(folder.file(foreign.name)), "0XX3456789abcde");
        EXPECT_EQ(read_file(folder.file(look_alike)), "plain");
        EXPECT_EQ(read_file(folder.file("fix.bin")), "0XX3456789abcde");

        const std::string missing = "no-" + foreign.name;
        const std::string shown = shown_name({missing, "", "no-" + foreign.shown});
        expect_run(run_program_in(folder, SIZR_PROGRAM, {missing}), "", sizr_banner + shown + " not found\r\n", 1);
        expect_run(run_program_in(folder, PLOC_PROGRAM, {missing, "fix.bin"}), "",
                   ploc_banner + "Can't find " + shown + crlf, 1);
        expect_run(run_program_in(folder, PACH_PROGRAM, {"fix.bin", missing, "1"}),
                   pach_banner + "Can't find " + shown + crlf, "", 2);
        expect_run(run_program_in(folder, PACH_PROGRAM, {missing, "fix.bin", "1"}),
                   pach_banner + "Can't open " + shown + crlf, "", 1);
    }
}

// A message cut at the line's capacity counts the bytes it writes, whole
// characters only.
TEST(ForeignNames, MessageCutCountsTheBytesWritten)
{
    if (console_code_page() == CP_UTF8) GTEST_SKIP() << "the console shows UTF-8 here";
    TempFolder folder;
    // sizr's line holds 60 bytes: 50 characters of the name and " not found".
    std::string name;
    for (int i = 0; i < 50; ++i) name += "\xd1\x84";
    expect_run(run_program_in(folder, SIZR_PROGRAM, {name}), "", sizr_banner + std::string(50, '?') + " not found", 1);
}

// ---- Long paths -------------------------------------------------------------

// A folder of the length or a little more below the top folder, made through
// the \\?\ form, as the plain one stops at MAX_PATH.
std::string long_folder(const std::string& top, std::size_t length)
{
    std::string path = top;
    const std::string part = std::string(60, 'd');
    int level = 0;
    while (path.size() < length) {
        path += "\\" + part + std::to_string(level++ % 10);
        if (!::CreateDirectoryW(wide("\\\\?\\" + path).c_str(), nullptr))
            throw std::runtime_error("cannot make " + path);
    }
    return path;
}

void write_long_file(const std::string& path, const Bytes& contents)
{
    HANDLE file = ::CreateFileW(wide("\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make " + path);
    DWORD written = 0;
    ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    ::CloseHandle(file);
}

// The whole file, and the time of its last write.
struct LongFile {
    Bytes contents;
    std::uint64_t written_at;
};

LongFile read_long_file(const std::string& path)
{
    HANDLE file = ::CreateFileW(wide("\\\\?\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read " + path);
    LongFile read{{}, 0};
    char bytes[65536];
    DWORD got = 0;
    while (::ReadFile(file, bytes, sizeof bytes, &got, nullptr) && got > 0) read.contents.append(bytes, got);
    FILETIME written{};
    ::GetFileTime(file, nullptr, nullptr, &written);
    read.written_at = static_cast<std::uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime;
    ::CloseHandle(file);
    return read;
}

// The top folder's own clean-up takes no path past MAX_PATH.
void remove_long_folder(const std::string& top, std::string deep, const std::vector<std::string>& files)
{
    for (const std::string& file : files) ::DeleteFileW(wide("\\\\?\\" + deep + "\\" + file).c_str());
    for (; deep.size() > top.size(); deep.resize(deep.rfind('\\'))) ::RemoveDirectoryW(wide("\\\\?\\" + deep).c_str());
}

TEST(LongPaths, EveryToolWorksOnPathsPastMaxPath)
{
    for (std::size_t length : {300, 1000}) {
        SCOPED_TRACE(length);
        TempFolder folder;
        const std::string deep = long_folder(name_of(folder.path), length);
        const std::string looked = deep + "\\looked.bin";
        const std::string pattern = deep + "\\pattern.bin";
        write_long_file(looked, "haystack with a needle");
        write_long_file(pattern, "needle");
        ASSERT_GT(looked.size(), static_cast<std::size_t>(MAX_PATH));
        // From the folder on, with forward slashes and a "..".
        std::string relative = deep.substr(name_of(folder.path).size() + 1);
        std::string slashed = relative;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        const std::string first_part = relative.substr(0, relative.find('\\'));
        slashed = first_part + "/../" + slashed + "/pattern.bin";
        expect_run(run_program_in(folder, PLOC_PROGRAM, {pattern, looked}), "SET PLOC=17\r\n", ploc_banner, 0);
        expect_run(run_program_in(folder, PLOC_PROGRAM, {slashed, "\\\\?\\" + looked}), "SET PLOC=17\r\n",
                   ploc_banner, 0);
        expect_run(run_program_in(folder, PACH_PROGRAM, {pattern, relative + "\\looked.bin", "1"}), pach_banner, "", 0);
        const std::string drive = name_of(folder.path).substr(0, 2);  // "C:", the working folder's drive
        expect_run(run_program_in(folder, PLOC_PROGRAM, {drive + relative + "\\pattern.bin", drive + looked.substr(2)}),
                   "SET PLOC=1\r\n", ploc_banner, 0);
        EXPECT_EQ(read_long_file(looked).contents, "needleck with a needle");
        expect_run(run_program_in(folder, SIZR_PROGRAM, {looked}), "SET SIZR=22\r\n", sizr_banner, 0);
        expect_run(run_program_in(folder, SIZR_PROGRAM, {deep + "\\p*.bin"}), "SET SIZR=6\r\n", sizr_banner, 0);
        expect_run(run_program_in(folder, SIZR_PROGRAM, {"\\\\?\\" + deep + "\\l?oked.bin"}), "SET SIZR=22\r\n",
                   sizr_banner, 0);
        RunResult missing = run_program_in(folder, SIZR_PROGRAM, {deep + "\\missing.bin"});
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err, sizr_banner + (deep + "\\missing.bin").substr(0, 60));
        remove_long_folder(name_of(folder.path), deep, {"looked.bin", "pattern.bin"});
    }
}

// ---- A full volume ------------------------------------------------------------

// A setting of the test's environment; empty where it is not set.
std::string environment(const char* name)
{
    wchar_t value[1024];
    DWORD length = ::GetEnvironmentVariableW(wide(name).c_str(), value, 1024);
    return length > 0 && length < 1024 ? narrow(std::wstring(value, length)) : std::string();
}

// A time of the last write long ago, which any write would change.
void make_old(const std::string& path)
{
    HANDLE file = ::CreateFileW(wide("\\\\?\\" + path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME long_ago{0x12345678, 0x01B00000};  // in 1995
    if (file == INVALID_HANDLE_VALUE || !::SetFileTime(file, nullptr, nullptr, &long_ago))
        throw std::runtime_error("cannot date " + path);
    ::CloseHandle(file);
}

// Fills the volume with a file of zeros until it has about the bytes left.
void fill_volume(const std::string& root, const std::string& filler, std::uint64_t left)
{
    ULARGE_INTEGER available;
    if (!::GetDiskFreeSpaceExW(wide(root).c_str(), &available, nullptr, nullptr))
        throw std::runtime_error("no free space of " + root);
    std::uint64_t count = available.QuadPart > left ? available.QuadPart - left : 0;
    HANDLE file = ::CreateFileW(wide("\\\\?\\" + filler).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    const Bytes zeros(65536, '\0');
    DWORD written = 1;
    while (count > 0 && written > 0 &&
           ::WriteFile(file, zeros.data(), static_cast<DWORD>(std::min<std::uint64_t>(count, zeros.size())), &written,
                       nullptr))
        count -= written;
    ::CloseHandle(file);
}

// A small volume that the test may fill, as the environment names it: its
// drive (TOOLS_TEST_SMALL_DRIVE) and a UNC name of its root
// (TOOLS_TEST_SMALL_SHARE). The test command, run as root, maps a small
// tmpfs so under Wine: V: and \\localhost\v$. On it, a file with a full path
// of over 260 characters is refused at 0004:0013, untouched, by that path,
// by its 8.3 form and by its UNC form; a patch within the file's own room
// is refused on the full volume (its journal finds none) and goes through
// with room for the journal, and one that fits in what is left too.
TEST(FullVolume, StopsThePatchBeforeItsFirstByteByEveryFormOfTheName)
{
    const std::string drive = environment("TOOLS_TEST_SMALL_DRIVE");
    const std::string share = environment("TOOLS_TEST_SMALL_SHARE");
    if (drive.empty() || share.empty())
        GTEST_SKIP() << "no small volume to fill: TOOLS_TEST_SMALL_DRIVE and TOOLS_TEST_SMALL_SHARE name none "
                        "(the test command maps one when run as root)";
    TempFolder elsewhere;
    const std::string top = drive + "\\tooltest-" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(wide(top).c_str(), nullptr)) << top << ": error " << ::GetLastError();
    const std::string deep = long_folder(top, 270);
    const std::string game = deep + "\\game.bin";
    const Bytes original = random_bytes(100000, 30);
    write_long_file(game, original);
    ASSERT_GT(game.size(), 260u);
    fill_volume(drive + "\\", top + "\\filler", 120 * 1024);

    wchar_t short_units[32768];
    DWORD short_length = ::GetShortPathNameW(wide("\\\\?\\" + game).c_str(), short_units, 32768);
    ASSERT_GT(short_length, 4u) << "error " << ::GetLastError();
    // The 8.3 form without the \\?\ prefix that it came with.
    const std::string short_form = narrow(std::wstring(short_units + 4, short_length - 4));
    const std::string unc_form = share + game.substr(drive.size());
    const std::string inserted = elsewhere.file("inserted.bin");
    write_file(inserted, random_bytes(400000, 31));
    for (const std::string& name : {game, short_form, unc_form}) {
        SCOPED_TRACE(name);
        make_old(game);
        const std::uint64_t written_at = read_long_file(game).written_at;
        expect_run(run_program(PACH_PROGRAM, {inserted, name, "50000"}),
                   pach_banner + "Runtime error 101 at 0004:0013.\r\n", "", 101);
        LongFile after = read_long_file(game);
        EXPECT_TRUE(after.contents == original) << after.contents.size() << " bytes";
        EXPECT_EQ(after.written_at, written_at);
    }
    EXPECT_LT(short_form.size(), 260u);

    // On the full volume even a patch within the file's own room is refused,
    // as its journal finds none; with room for the journal it goes through.
    fill_volume(drive + "\\", top + "\\more filler", 0);
    const Bytes within = random_bytes(60000, 32);
    write_file(inserted, within);
    make_old(game);
    const std::uint64_t full_written_at = read_long_file(game).written_at;
    expect_run(run_program(PACH_PROGRAM, {inserted, short_form, "1"}), pach_banner + "Runtime error 101 at 0004:0013.\r\n",
               "", 101);
    EXPECT_TRUE(read_long_file(game).contents == original);
    EXPECT_EQ(read_long_file(game).written_at, full_written_at);
    ::DeleteFileW(wide("\\\\?\\" + top + "\\more filler").c_str());
    fill_volume(drive + "\\", top + "\\more filler", 100 * 1024);
    expect_run(run_program(PACH_PROGRAM, {inserted, short_form, "1"}), pach_banner, "", 0);
    Bytes patched = within + original.substr(within.size());
    EXPECT_TRUE(read_long_file(game).contents == patched);
    ::DeleteFileW(wide("\\\\?\\" + top + "\\more filler").c_str());
    const Bytes growing = random_bytes(50000, 33);
    write_file(inserted, growing);
    expect_run(run_program(PACH_PROGRAM, {inserted, unc_form, "90001"}), pach_banner, "", 0);
    patched = patched.substr(0, 90000) + growing;
    EXPECT_TRUE(read_long_file(game).contents == patched);

    remove_long_folder(top, deep, {"game.bin"});
    ::DeleteFileW(wide(top + "\\filler").c_str());
    ::RemoveDirectoryW(wide(top).c_str());
}

// ---- The command line's length -------------------------------------------------

// The host's limit: 32767 characters with the NUL. A command line at it
// reaches the tool whole; one past it, the host starts no program at all.
TEST_F(PatchTool, CommandLineAtTheHostsLimitAndOnePast)
{
    write_file(inserted, "abc");
    write_file(modified, "0123456789");
    const std::string start = quoted_program(PACH_PROGRAM) + " inserted.bin modified.bin ";
    const std::size_t host_limit = 32766;
    const std::string at_limit = start + std::string(host_limit - start.size() - 1, '0') + "5";
    ASSERT_EQ(at_limit.size(), host_limit);
    RunOptions in_folder;
    in_folder.working_folder = name_of(folder.path);
    expect_run(run_command_line(PACH_PROGRAM, at_limit, in_folder), pach_banner, "", 0);
    EXPECT_EQ(read_file(modified), "0123abc789");
    // Cut to the limit, the position would read as 1.
    const std::string past_limit = start + std::string(host_limit - start.size() - 1, '0') + "15";
    RunResult past = run_command_line(PACH_PROGRAM, past_limit, in_folder);
    if (past.status != -1) {
        GTEST_SKIP() << "this host starts a program with a longer command line cut to the limit (Wine does)";
    }
    EXPECT_EQ(read_file(modified), "0123abc789");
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

TEST(HeldFiles, OpenOnlyWhereTheHolderShares)
{
    TempFolder folder;
    write_file(folder.file("pattern.bin"), "needle");
    write_file(folder.file("looked.bin"), "haystack with a needle");
    write_file(folder.file("abc.bin"), "abc");
    write_file(folder.file("held.bin"), "0123456789");
    const ToolCase unshared[] = {
        {PLOC_PROGRAM, {"held.bin", "looked.bin"}, "", ploc_banner + "Can't find held.bin\r\n", 1},
        {PLOC_PROGRAM, {"pattern.bin", "held.bin"}, "", ploc_banner + "Can't find held.bin\r\n", 2},
        {PACH_PROGRAM, {"abc.bin", "held.bin", "1"}, pach_banner + "Can't find held.bin\r\n", "", 2},
        {PACH_PROGRAM, {"held.bin", "looked.bin", "1"}, pach_banner + "Can't open held.bin\r\n", "", 1},
        {SIZR_PROGRAM, {"held.bin"}, "SET SIZR=10\r\n", sizr_banner, 0},  // never opened
    };
    // Shared for reading alone: the tools may read it, but pach cannot write.
    const ToolCase shared_for_reading[] = {
        {PLOC_PROGRAM, {"456", "held.bin"}, "SET PLOC=5\r\n", ploc_banner, 0},
        {PACH_PROGRAM, {"abc.bin", "held.bin", "1"}, pach_banner + "Can't find held.bin\r\n", "", 2},
        {PACH_PROGRAM, {"held.bin", "looked.bin", "1"}, pach_banner, "", 0},
    };
    write_file(folder.file("456"), "456");
    {
        HeldFile held(folder.file("held.bin"), 0);
        for (const ToolCase& c : unshared) expect_tool_case(folder, c);
    }
    {
        HeldFile held(folder.file("held.bin"), FILE_SHARE_READ);
        for (const ToolCase& c : shared_for_reading) expect_tool_case(folder, c);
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
    for (const char* device : {"\\\\.\\NUL", "\\\\.\\CON", "\\\\.\\COM1"}) expect_not_found(device);
}

// A file named in the device namespace (\\.\D:\dir\game.exe) is found as ploc
// and pach open it, by its name and by a wildcard.
TEST_F(LengthTool, DeviceNamespaceNamesFindTheFile)
{
    std::filesystem::create_directory(folder.file("sub"));
    write_file(folder.file("sub\\game.exe"), "1234567");
    const std::string device_form = "\\\\.\\" + folder.file("sub\\game.exe");
    expect_size(device_form, 7);
    expect_size("\\\\.\\" + folder.file("sub\\g*.exe"), 7);
    expect_size("\\\\.\\" + folder.file("sub\\..\\sub\\game.exe"), 7);
    const std::string missing = "\\\\.\\" + folder.file("sub\\missing.exe");
    expect_run(sizr({missing}), "", sizr_banner + missing.substr(0, 60), 1);  // cut at 60 characters
    write_file(folder.file("fix.bin"), "XY");
    expect_run(run_program_in(folder, PLOC_PROGRAM, {"fix.bin", device_form}), "SET PLOC=0\r\n", ploc_banner, 0);
    expect_run(run_program_in(folder, PACH_PROGRAM, {"fix.bin", device_form, "3"}), pach_banner, "", 0);
    EXPECT_EQ(read_file(folder.file("sub\\game.exe")), "12XY567");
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

TEST_F(KeyboardBreak, CtrlCDuringAPatchEndsItOnceWhole)
{
    // The banner waits in standard output's buffer while pach copies the long
    // file over a short one; the file's growth tells that the copy runs. The
    // break waits for the whole patch, on the disk, and then ends the run.
    constexpr std::int64_t long_size = 256LL << 20;
    if (!write_sparse_file(folder.file("long.bin"), long_size, long_size - 4, "last"))
        GTEST_SKIP() << "no sparse files here";
    const std::string modified = folder.file("modified.bin");
    write_file(modified, "0123456789");
    std::int64_t size_at_break = 0;
    BreakOutcome outcome = break_during(folder, PACH_PROGRAM, "pach long.bin modified.bin 1", CTRL_C_EVENT,
                                        [&](const RunningProgram&) {
                                            size_at_break = static_cast<std::int64_t>(std::filesystem::file_size(modified));
                                            return size_at_break > 10;
                                        });
    ASSERT_EQ(outcome.generate_error, 0u);
    SCOPED_TRACE("the file held " + std::to_string(size_at_break) + " bytes at the break");
    EXPECT_LT(size_at_break, long_size) << "the patch was written before the break";
    expect_run(outcome.run, pach_banner, "", 255);
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(modified)), long_size);
    EXPECT_TRUE(zeros_then_tail(modified, long_size, "last"));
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
