// pach's journal on Windows, end to end through the built .exe files: the
// patch ended (TerminateProcess) while its journal is written, once it is
// whole and once the copy has begun, and the next run putting the file back
// byte for byte; a journal cut at each part never applied; a journal put
// back only into the file that it was made for; ploc and sizr on a file left
// mid-patch; a second pach waiting for the first, ploc and pach waiting for
// each other; a folder where no file may be made.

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
    const std::int64_t whole_journal = journal_length(journal_header_of(8 * mebibyte, 48 * mebibyte, 32 * mebibyte, {}, 0));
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
    const JournalHeader planned = journal_header_of(2 * mebibyte, 8 * mebibyte, 4 * mebibyte, {}, 0);
    ASSERT_EQ(static_cast<std::int64_t>(left.size()), journal_length(planned));
    const std::int64_t length = static_cast<std::int64_t>(left.size());
    for (std::int64_t cut : {std::int64_t{0}, std::int64_t{10}, std::int64_t{87}, std::int64_t{88}, record_place(planned, 1) - 5,
                             record_place(planned, 1) - 500, record_place(planned, 2), length - 16, length - 1}) {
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

// A journal left by a patch ended once the copy has grown the file (6 MiB
// over a file of 4 MiB from 2 MiB and 100 bytes on, so that its blocks meet
// inside units of 512 bytes) is put back into the file as a stop may leave
// it, a unit half original, half new where two blocks meet included; into a
// file with a unit of foreign bytes, or another file of the same size put in
// its place, nothing is written, not even its time, the journal stays and
// the error handle says why.
TEST_F(PatchJournal, JournalPutsBackOnlyTheFileItWasMadeFor)
{
    constexpr std::size_t mebibyte = 1 << 20;
    constexpr std::size_t offset = 2 * mebibyte + 100;
    const Bytes original = random_bytes(4 * mebibyte, 84);
    const Bytes insert = random_bytes(6 * mebibyte, 85);
    const Bytes patched = original.substr(0, offset) + insert;
    write_file(inserted, insert);
    write_file(modified, original);
    make_old(modified);  // the time that the journal keeps
    ASSERT_TRUE(end_pach_when(folder, quoted_program(PACH_PROGRAM) + " inserted.bin modified.bin 2097253",
                              [&] { return size_or_zero(modified) > 4 * static_cast<std::int64_t>(mebibyte); }));
    const Bytes left = read_file(journal);
    constexpr std::size_t second_block = offset + 64512;
    Bytes half_new = original + Bytes(patched.size() - original.size(), '\0');
    half_new.replace(second_block, patched.size() - second_block, patched, second_block, patched.size() - second_block);
    Bytes foreign_unit = patched;
    foreign_unit.replace(3 * mebibyte, 512, random_bytes(512, 86));
    const FileState states[] = {
        {"as it was", original, true},
        {"patched whole", patched, true},
        {"a unit half original, half new where two blocks meet", half_new, true},
        {"a unit of foreign bytes", foreign_unit, false},
        {"another file of the same size", random_bytes(4 * mebibyte, 87), false},
    };
    for (const FileState& state : states) {
        SCOPED_TRACE(state.what);
        write_file(modified, state.file);
        make_old(modified);
        const std::uint64_t old_time = written_at(modified);
        expect_settled(left, state.its_own);
        EXPECT_TRUE(read_file(modified) == (state.its_own ? original : state.file));
        EXPECT_EQ(written_at(modified), old_time);
    }
}

// A file with a second name in another folder (a hard link), left
// mid-patch under the first name, then patched under the second, where no
// journal lies: under the first name the next pach writes nothing over the
// second patch, keeps the journal and says why.
TEST_F(PatchJournal, HardLinkPatchedMeanwhileKeepsItsPatch)
{
    constexpr std::int64_t mebibyte = 1 << 20;
    std::filesystem::create_directory(path_of(folder.file("one")));
    std::filesystem::create_directory(path_of(folder.file("two")));
    const std::string first_name = folder.file("one\\game.bin");
    const std::string second_name = folder.file("two\\game.bin");
    write_file(first_name, random_bytes(4 * mebibyte, 88));
    if (!::CreateHardLinkW(wide(second_name).c_str(), wide(first_name).c_str(), nullptr))
        GTEST_SKIP() << "this volume takes no hard links: error " << ::GetLastError();
    write_file(inserted, random_bytes(3 * mebibyte, 89));
    ASSERT_TRUE(end_pach_when(folder, quoted_program(PACH_PROGRAM) + " inserted.bin one\\game.bin 2097153",
                              [&] { return size_or_zero(first_name) > 4 * mebibyte; }));
    const std::string left = folder.file("one\\.game.bin.pach-journal");
    ASSERT_TRUE(std::filesystem::exists(path_of(left)));
    write_file(folder.file("second.bin"), random_bytes(100000, 90));
    expect_run(run_program_in(folder, PACH_PROGRAM, {"second.bin", "two\\game.bin", "3000001"}), pach_banner, "", 0);
    const Bytes after_second = read_file(second_name);
    make_old(second_name);
    const std::uint64_t old_time = written_at(second_name);
    expect_run(run_program_in(folder, PACH_PROGRAM, {"empty.bin", "one\\game.bin", "1"}), not_its_journal,
               "one\\.game.bin.pach-journal is not a journal of one\\game.bin as it is now; neither was changed\r\n", 80);
    EXPECT_TRUE(read_file(first_name) == after_second);
    EXPECT_EQ(written_at(first_name), old_time);
    EXPECT_TRUE(std::filesystem::exists(path_of(left)));
}

// Holds the lock of that kind on the byte far past any data that pach locks,
// as a pach (exclusive) or a ploc (shared) holds it, until released.
struct HeldLock {
    HANDLE file;
    OVERLAPPED far_byte{};
    HeldLock(const std::string& path, bool exclusive)
    {
        file = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        far_byte.Offset = 0xFFFFFFFE;
        far_byte.OffsetHigh = 0x7FFFFFFF;
        if (!::LockFileEx(file, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &far_byte))
            throw std::runtime_error("cannot lock " + path);
    }
    void release() { ::UnlockFileEx(file, 0, 1, 0, &far_byte); }
    ~HeldLock() { ::CloseHandle(file); }
};

// Runs the program on the command line in the folder, and releases the lock
// once it has run for half a second; true in waited when it was still
// running then.
RunResult run_while_held(const TempFolder& folder, const char* program, const std::string& arguments, HeldLock& lock,
                         bool& waited)
{
    RunOptions in_folder;
    in_folder.working_folder = name_of(folder.path);
    return run_command_line(program, quoted_program(program) + " " + arguments, in_folder, [&](const RunningProgram& running) {
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, running.process_id);
        waited = ::WaitForSingleObject(process, 500) == WAIT_TIMEOUT;
        lock.release();
        ::CloseHandle(process);
    });
}

// ploc waits for a pach that writes either of its files, and a pach for a
// ploc that reads its file; a pach whose inserted file another pach writes
// now does not wait (both could wait for each other): that file is
// mid-patch.
TEST_F(PatchJournal, ReadersAndPachWaitForEachOther)
{
    write_file(modified, "0123456789");
    write_file(inserted, "abc");
    for (const std::string& locked : {modified, inserted}) {
        SCOPED_TRACE(locked);
        HeldLock writing(locked, true);
        bool waited = false;
        RunResult run = run_while_held(folder, PLOC_PROGRAM, "inserted.bin modified.bin", writing, waited);
        EXPECT_TRUE(waited) << "ploc did not wait for the pach";
        expect_run(run, "SET PLOC=0\r\n", ploc_banner, 0);
    }
    {
        HeldLock reading(modified, false);
        bool waited = false;
        RunResult run = run_while_held(folder, PACH_PROGRAM, "inserted.bin modified.bin 2", reading, waited);
        EXPECT_TRUE(waited) << "pach did not wait for the reader";
        expect_run(run, pach_banner, "", 0);
        EXPECT_EQ(read_file(modified), "0abc456789");
    }
    HeldLock writing(inserted, true);
    expect_run(run_program_in(folder, PACH_PROGRAM, {"inserted.bin", "modified.bin", "5"}), pach_banner,
               "inserted.bin is mid-patch\r\n", 4);
    EXPECT_EQ(read_file(modified), "0abc456789");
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
