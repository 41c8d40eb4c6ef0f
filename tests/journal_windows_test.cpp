// pach's journal on Windows, end to end through the built .exe files: the
// patch ended (TerminateProcess) while its journal is written, once it is
// whole and once the copy has begun, and the next run putting the file back
// byte for byte; a journal cut at each part never applied; ploc and sizr on
// a file left mid-patch; a second pach waiting for the first; a folder where
// no file may be made.

#include <aclapi.h>
#include <windows.h>

#include <filesystem>

#include "support/journal.hpp"
#include "tests/tool_fixtures.hpp"

namespace {

std::int64_t size_or_zero(const std::string& path)
{
    std::error_code missing;
    auto size = std::filesystem::file_size(path_of(path), missing);
    return missing ? 0 : static_cast<std::int64_t>(size);
}

std::uint64_t written_at(const std::string& path)
{
    HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME written{};
    ::GetFileTime(file, nullptr, nullptr, &written);
    ::CloseHandle(file);
    return static_cast<std::uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime;
}

void make_old(const std::string& path)
{
    HANDLE file = ::CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME long_ago{0x12345678, 0x01B00000};  // in 1995
    if (file == INVALID_HANDLE_VALUE || !::SetFileTime(file, nullptr, nullptr, &long_ago))
        throw std::runtime_error("cannot date " + path);
    ::CloseHandle(file);
}

// Runs pach on the command line in the folder and ends it at once
// (TerminateProcess) when ready() says so; true when it was ended so.
bool end_pach_when(const TempFolder& folder, const std::string& command_line, const std::function<bool()>& ready)
{
    bool ended = false;
    RunOptions in_folder;
    in_folder.working_folder = name_of(folder.path);
    run_command_line(PACH_PROGRAM, command_line, in_folder, [&](const RunningProgram& running) {
        HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, running.process_id);
        while (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
            if (ready()) {
                ended = ::TerminateProcess(process, 99);
                ::WaitForSingleObject(process, INFINITE);
                break;
            }
        }
        ::CloseHandle(process);
    });
    return ended;
}

// 40 MiB over a file of 32 MiB from 8 MiB on, the built pach ended while it
// writes the journal, once the journal is whole and once the copy has
// grown the file: the journal is hidden, ploc and sizr refuse the file once
// it is whole, and the next run puts the file back byte for byte, to its
// time, or removes a journal that was not finished.
TEST_F(PatchJournal, PatchEndedMidwayIsPutBackByTheNextRun)
{
    constexpr std::int64_t mebibyte = 1 << 20;
    const Bytes original = random_bytes(32 * mebibyte, 80);
    write_file(inserted, random_bytes(40 * mebibyte, 81));
    const std::int64_t whole_journal = journal_length(24 * mebibyte);
    struct EndMoment {
        const char* when;
        std::function<bool()> ready;
        bool whole;
    };
    const EndMoment moments[] = {
        {"while the journal is written", [&] { return size_or_zero(journal) > 2 * mebibyte; }, false},
        {"once the journal is whole", [&] { return size_or_zero(journal) == whole_journal; }, true},
        {"once the copy has grown the file", [&] { return size_or_zero(modified) > 32 * mebibyte; }, true},
    };
    for (const EndMoment& moment : moments) {
        SCOPED_TRACE(moment.when);
        write_file(modified, original);
        make_old(modified);
        const std::uint64_t old_time = written_at(modified);
        ASSERT_TRUE(end_pach_when(folder, quoted_program(PACH_PROGRAM) + " inserted.bin modified.bin 8388609", moment.ready))
            << "the patch ended before it was ended";
        ASSERT_TRUE(std::filesystem::exists(path_of(journal)));
        EXPECT_NE(::GetFileAttributesW(wide(journal).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        // Ended while it wrote the journal, pach may have finished it all the
        // same before the host ended it; once the file grew, it was whole.
        const bool whole = size_or_zero(journal) == whole_journal;
        if (moment.whole) {
            EXPECT_TRUE(whole);
        }
        const RunResult looked = run_program_in(folder, PLOC_PROGRAM, {"empty.bin", "modified.bin"});
        const RunResult measured = run_program_in(folder, SIZR_PROGRAM, {"modified.bin"});
        if (whole) {
            expect_run(looked, "", ploc_banner + "modified.bin is mid-patch\r\n", 4);
            expect_run(measured, "", sizr_banner + "modified.bin is mid-patch\r\n", 4);
        } else {
            EXPECT_EQ(looked.status, 0);
            EXPECT_EQ(measured.status, 0);
        }
        const RunResult next = settle();
        EXPECT_EQ(next.out, pach_banner);
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(next.err, whole ? "Put back modified.bin as it was before an unfinished patch\r\n"
                                  : "Removed the unfinished journal .modified.bin.pach-journal; modified.bin was never touched\r\n");
        EXPECT_TRUE(read_file(modified) == original);
        EXPECT_EQ(written_at(modified), old_time);
        EXPECT_FALSE(std::filesystem::exists(path_of(journal)));
    }
}

// A whole journal cut at each of its parts is never applied: the file stays
// as the end of the run left it, the journal goes, and ploc answers from the
// file; whole, it puts the file back.
TEST_F(PatchJournal, TornJournalIsNeverApplied)
{
    constexpr std::int64_t mebibyte = 1 << 20;
    const Bytes original = random_bytes(4 * mebibyte, 82);
    write_file(inserted, random_bytes(6 * mebibyte, 83));
    write_file(modified, original);
    ASSERT_TRUE(end_pach_when(folder, quoted_program(PACH_PROGRAM) + " inserted.bin modified.bin 2097153",
                              [&] { return size_or_zero(modified) > 4 * mebibyte; }));
    const Bytes left = read_file(journal);
    const Bytes half_patched = read_file(modified);
    ASSERT_EQ(static_cast<std::int64_t>(left.size()), journal_length(2 * mebibyte));
    const std::int64_t length = static_cast<std::int64_t>(left.size());
    for (std::int64_t cut : {std::int64_t{0}, std::int64_t{10}, std::int64_t{87}, std::int64_t{88}, block_place(1) - 5,
                             block_place(2), length - 16, length - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        write_file(journal, left.substr(0, static_cast<std::size_t>(cut)));
        write_file(modified, half_patched);
        expect_run(run_program_in(folder, PLOC_PROGRAM, {"empty.bin", "modified.bin"}), "SET PLOC=1\r\n", ploc_banner, 0);
        expect_run(settle(), pach_banner,
                   "Removed the unfinished journal .modified.bin.pach-journal; modified.bin was never touched\r\n", 0);
        EXPECT_TRUE(read_file(modified) == half_patched);
        EXPECT_FALSE(std::filesystem::exists(path_of(journal)));
    }
    write_file(journal, left);
    write_file(modified, half_patched);
    expect_run(settle(), pach_banner, "Put back modified.bin as it was before an unfinished patch\r\n", 0);
    EXPECT_TRUE(read_file(modified) == original);
}

// A second pach on the file while another holds its lock (the byte far past
// any data that pach locks) waits for it, writing nothing, and patches once
// the lock goes.
TEST_F(PatchJournal, SecondPachWaitsForTheFirst)
{
    write_file(modified, "0123456789");
    write_file(inserted, "abc");
    HANDLE holder = ::CreateFileW(wide(modified).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED far_byte{};
    far_byte.Offset = 0xFFFFFFFE;
    far_byte.OffsetHigh = 0x7FFFFFFF;
    ASSERT_TRUE(::LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &far_byte));
    bool waited = false;
    Bytes during;
    RunOptions in_folder;
    in_folder.working_folder = name_of(folder.path);
    RunResult run = run_command_line(PACH_PROGRAM, quoted_program(PACH_PROGRAM) + " inserted.bin modified.bin 2", in_folder,
                                     [&](const RunningProgram& running) {
                                         HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, running.process_id);
                                         waited = ::WaitForSingleObject(process, 500) == WAIT_TIMEOUT;
                                         during = read_file(modified);
                                         ::UnlockFileEx(holder, 0, 1, 0, &far_byte);
                                         ::CloseHandle(process);
                                     });
    ::CloseHandle(holder);
    EXPECT_TRUE(waited) << "the second pach did not wait";
    EXPECT_EQ(during, "0123456789");
    expect_run(run, pach_banner, "", 0);
    EXPECT_EQ(read_file(modified), "0abc456789");
}

// A folder where this user may not make a file, though the file in it may be
// written (its access list denies adding files; Wine applies that as the
// folder's permissions): the patch is refused before its first byte, and the
// error handle says why; an empty one needs no journal.
bool can_make_a_file_in(const std::string& folder)
{
    const std::wstring probe = wide(folder + "\\probe");
    HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    ::DeleteFileW(probe.c_str());
    return true;
}

TEST_F(PatchJournal, FolderWhereNoFileMayBeMadeRefusesCleanly)
{
    const std::string shut = folder.file("shut");
    std::filesystem::create_directory(path_of(shut));
    const std::string game = shut + "\\game.bin";
    write_file(game, "0123456789");
    make_old(game);
    const std::uint64_t old_time = written_at(game);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    EXPLICIT_ACCESSW deny{};
    deny.grfAccessPermissions = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
    deny.grfAccessMode = DENY_ACCESS;
    deny.grfInheritance = NO_INHERITANCE;
    deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    deny.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    PACL old_list = nullptr;
    PACL new_list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide_shut = wide(shut);
    ::GetNamedSecurityInfoW(wide_shut.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old_list,
                            nullptr, &descriptor);
    ::SetEntriesInAclW(1, &deny, old_list, &new_list);
    ::SetNamedSecurityInfoW(wide_shut.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, new_list,
                            nullptr);
    const bool shut_now = !can_make_a_file_in(shut);
    write_file(inserted, "abc");
    RunResult refused;
    RunResult empty_patch;
    if (shut_now) {
        refused = run_program(PACH_PROGRAM, {inserted, game, "2"});
        empty_patch = run_program(PACH_PROGRAM, {empty, game, "2"});
    }
    // Open again, so that the folder can be removed.
    ::SetNamedSecurityInfoW(wide_shut.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, old_list,
                            nullptr);
    ::LocalFree(new_list);
    ::LocalFree(descriptor);
    ::FreeSid(everyone);
    if (!shut_now) GTEST_SKIP() << "this host lets this user make files in a folder whose access list denies it";
    expect_run(refused, pach_banner + "Runtime error 005 at 0004:0015.\r\n", "Can't make a journal beside " + game + crlf, 5);
    EXPECT_EQ(read_file(game), "0123456789");
    EXPECT_EQ(written_at(game), old_time);
    expect_run(empty_patch, pach_banner, "", 0);
}

}  // namespace
