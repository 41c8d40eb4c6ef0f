// pach's journal on POSIX hosts: a run killed at every call that it makes
// to the host, halfway through each write too, and the next run putting the
// file back byte for byte (or finding the patch whole); the built pach killed
// while it copies a large patch; journals that a kill left, cut at every
// part; what ploc and sizr say meanwhile; the system's requests to stop, a
// second pach at the same time, a lease, a folder where no file may be made.

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "patch/patch_tool.hpp"
#include "support/journal.hpp"
#include "tests/fault_injection.hpp"
#include "tests/tool_fixtures.hpp"

namespace {

class KilledPatch : public PatchJournal {
protected:
    void expect_each_kill_settled(const std::string& position, const Bytes& original, const Bytes& patched);
};

// After a kill at any call: a torn journal (or none) leaves the file as it
// was, to its time, and ploc and sizr answer as ever; a whole one has
// them refuse the file as mid-patch. The next pach puts the file back, bytes,
// size and time, or finds the patch whole, and no journal stays.
void KilledPatch::expect_each_kill_settled(const std::string& position, const Bytes& original, const Bytes& patched)
{
    int call = 1;
    for (;; ++call) {
        write_file(modified, original);
        make_old(modified);
        std::filesystem::remove(journal);
        const RunResult killed = run_killed_at(run_pach, call, {inserted, modified, position});
        SCOPED_TRACE("killed at call " + std::to_string(call) + ", position " + position);
        if (killed.status == 0) break;  // the run made fewer calls: the patch is whole
        ASSERT_EQ(killed.status, -1) << killed.out;
        const bool journal_left = std::filesystem::exists(journal);
        const RunResult looked = run_program_in(folder, PLOC_PROGRAM, {"empty.bin", "modified.bin"});
        const RunResult measured = run_program_in(folder, SIZR_PROGRAM, {"modified.bin"});
        const Bytes after_kill = read_file(modified);
        if (looked.status == 4) {
            EXPECT_TRUE(journal_left);
            EXPECT_EQ(looked.err, ploc_banner + "modified.bin is mid-patch\r\n");
            expect_run(measured, "", sizr_banner + "modified.bin is mid-patch\r\n", 4);
        } else {
            // Torn or none: nothing of the file was touched, or all of it.
            EXPECT_EQ(looked.status, 0) << looked.err;
            EXPECT_EQ(measured.status, 0) << measured.err;
            if (after_kill != patched) expect_untouched(modified, original);
        }
        const RunResult next = settle();
        EXPECT_EQ(next.out, pach_banner);
        EXPECT_EQ(next.status, 0);
        if (looked.status == 4) {
            EXPECT_EQ(next.err, "Put back modified.bin as it was before an unfinished patch\r\n");
        } else if (journal_left) {
            EXPECT_EQ(next.err, "Removed the unfinished journal .modified.bin.pach-journal; modified.bin was never touched\r\n");
        } else {
            EXPECT_EQ(next.err, "");
        }
        if (after_kill == patched && !journal_left) {
            EXPECT_TRUE(read_file(modified) == patched) << "the patch was whole";
        } else {
            expect_untouched(modified, original);
        }
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
    EXPECT_TRUE(read_file(modified) == patched);
    EXPECT_GT(call, 30) << "the run made too few calls to be killed at many points";
}

TEST_F(KilledPatch, AtEveryCallTheNextRunPutsTheFileBack)
{
    const Bytes original = random_bytes(300123, 40);
    const Bytes insert = random_bytes(250000, 41);
    write_file(inserted, insert);
    // Past position 1 from the last block back, growing the file; at 1 from
    // the first block on, within it.
    expect_each_kill_settled("200001", original, original.substr(0, 200000) + insert);
    expect_each_kill_settled("1", original, insert + original.substr(insert.size()));
}

// A file onto itself under a second name, past position 1.
TEST_F(KilledPatch, AtEveryCallOfAFileOntoItself)
{
    const Bytes original = random_bytes(200000, 42);
    write_file(modified, original);
    std::filesystem::create_hard_link(modified, inserted);
    expect_each_kill_settled("70000", original, original.substr(0, 69999) + original);
}

// The run that puts a file back killed at each of its calls in turn: the
// run after it puts it back all the same.
TEST_F(PatchJournal, PuttingBackKilledAtEveryCallIsPutBackByTheNextRun)
{
    const Bytes original = random_bytes(200000, 43);
    const Bytes insert = random_bytes(150000, 44);
    write_file(inserted, insert);
    int killed_calls = 0;
    for (int call = 1;; ++call) {
        write_file(modified, original);
        make_old(modified);
        std::filesystem::remove(journal);
        // Killed in the copy, once its first blocks are written.
        ASSERT_EQ(run_killed_at_write(run_pach, 2, {inserted, modified, "100001"}).status, -1);
        ASSERT_TRUE(std::filesystem::exists(journal));
        ASSERT_FALSE(read_file(modified) == original) << "killed before the copy wrote";
        const RunResult interrupted = run_killed_at(run_pach, call, {empty, modified, "1"});
        SCOPED_TRACE("putting back killed at call " + std::to_string(call));
        if (interrupted.status == 0) break;
        ASSERT_EQ(interrupted.status, -1) << interrupted.out << interrupted.err;
        ++killed_calls;
        const RunResult next = settle();
        EXPECT_EQ(next.status, 0);
        expect_untouched(modified, original);
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
    expect_untouched(modified, original);
    EXPECT_GT(killed_calls, 8);
}

// ---- The built pach killed while it copies --------------------------------

// Starts the built program on the arguments in the folder, its standard
// output into started.out there, and returns at once.
pid_t start_program(const TempFolder& folder, const char* program, const std::vector<std::string>& arguments)
{
    const std::string out_name = folder.file("started.out");
    pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.path.c_str()) != 0) ::_exit(121);
        int out = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(out, 1);
        ::dup2(null, 2);
        std::vector<char*> argv = {const_cast<char*>(program)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        ::_exit(123);
    }
    return child;
}

// Starts the built pach on the arguments in the folder and kills it
// (SIGKILL) once ready() says so, or lets it end; returns its wait status.
int kill_built_pach_when(const TempFolder& folder, const std::vector<std::string>& arguments,
                         const std::function<bool()>& ready)
{
    const pid_t child = start_program(folder, PACH_PROGRAM, arguments);
    int wait_status = 0;
    while (::waitpid(child, &wait_status, WNOHANG) == 0) {
        if (ready()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &wait_status, 0);
            break;
        }
        ::usleep(100);
    }
    return wait_status;
}

std::int64_t size_or_zero(const std::string& path)
{
    std::error_code missing;
    auto size = std::filesystem::file_size(path, missing);
    return missing ? 0 : static_cast<std::int64_t>(size);
}

// 64 MiB over a file of 48 MiB from 16 MiB on, the built pach killed while
// it writes the journal, as soon as the journal is whole, once the copy has
// grown the file, and when the copy is halfway: each time the next run puts
// the file back byte for byte.
TEST_F(PatchJournal, BuiltPachKilledDuringALargePatchIsPutBackByTheNextRun)
{
    constexpr std::int64_t mebibyte = 1 << 20;
    const Bytes original = random_bytes(48 * mebibyte, 45);
    write_file(inserted, random_bytes(64 * mebibyte, 46));
    const std::string reference = folder.file("reference.bin");
    write_file(reference, original);
    const std::int64_t whole_journal = journal_length(journal_header_of(16 * mebibyte, 80 * mebibyte, 48 * mebibyte, {}, 0));
    struct KillMoment {
        const char* when;
        std::function<bool()> ready;
    };
    const KillMoment moments[] = {
        {"while the journal is written", [&] { return size_or_zero(journal) > 8 * mebibyte; }},
        {"once the journal is whole", [&] { return size_or_zero(journal) == whole_journal; }},
        {"once the copy has grown the file", [&] { return size_or_zero(modified) > 48 * mebibyte; }},
    };
    for (const KillMoment& moment : moments) {
        SCOPED_TRACE(moment.when);
        write_file(modified, original);
        make_old(modified);
        const int wait_status = kill_built_pach_when(folder, {"inserted.bin", "modified.bin", "16777217"},
                                                     moment.ready);
        ASSERT_TRUE(WIFSIGNALED(wait_status)) << "the patch ended before the kill";
        ASSERT_TRUE(std::filesystem::exists(journal));
        const RunResult next = settle();
        EXPECT_EQ(next.status, 0);
        EXPECT_NE(next.err, "");
        expect_untouched(modified, original);
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
}

// ---- Journals cut and spoilt ------------------------------------------------

// A whole journal, left by a run killed when the copy had written its
// first blocks, cut at each of its parts or with one byte changed there,
// is never applied, in part or whole: the file stays as the kill left it,
// and the journal goes; ploc and sizr answer from the file. Whole, it puts
// the file back.
TEST_F(PatchJournal, TornJournalIsNeverApplied)
{
    const Bytes original = random_bytes(200000, 47);
    write_file(inserted, random_bytes(150000, 48));
    write_file(modified, original);
    make_old(modified);
    ASSERT_EQ(run_killed_at_write(run_pach, 2, {inserted, modified, "100001"}).status, -1);
    const Bytes left = read_file(journal);
    const Bytes half_patched = read_file(modified);
    ASSERT_FALSE(half_patched == original);
    const JournalHeader planned = journal_header_of(100000, 250000, 200000, {}, 0);
    ASSERT_EQ(static_cast<std::int64_t>(left.size()), journal_length(planned));

    const std::int64_t second_block = record_place(planned, 1);
    const auto table = static_cast<std::int64_t>(piece_table_size);
    const std::int64_t trailer = static_cast<std::int64_t>(left.size()) - 16;
    struct Spoilt {
        const char* part;
        std::int64_t at;
        bool cut;  // else the byte there is changed
    };
    const Spoilt spoilt[] = {
        {"nothing left", 0, true},       {"within the mark", 7, true},    {"after the mark", 16, true},
        {"within the header", 50, true}, {"before its checksum", 80, true}, {"at the first block", 88, true},
        {"within the first block", 30000, true},  {"at a block's checksum", second_block - 8, true},
        {"within a block's checksum", second_block - 3, true}, {"at the second block", second_block, true},
        {"at the trailer", trailer, true}, {"within the trailer", trailer + 9, true},
        {"the trailer's last byte", trailer + 15, true},
        {"the version", 16, false},        {"the offset", 24, false},       {"the size", 48, false},
        {"the time", 60, false},           {"the header's checksum", 85, false}, {"a kept byte", 40000, false},
        {"the last kept byte", record_place(planned, 2) - 9 - table, false},
        {"a piece's checksum", second_block - 8 - table + 5, false},
        {"the last piece's checksum", second_block - 8 - table + 126 * 8, false},
        {"a slot past the last piece", second_block - 8 - table + 127 * 8, false},
        {"a piece's checksum past the old size", trailer - 8 - table + 3, false},
        {"a record's checksum", second_block - 4, false},
        {"the trailer's mark", trailer + 2, false}, {"the trailer's checksum", trailer + 12, false},
    };
    for (const Spoilt& s : spoilt) {
        SCOPED_TRACE(std::string(s.cut ? "cut " : "changed ") + s.part);
        Bytes journal_bytes = left;
        if (s.cut) journal_bytes.resize(static_cast<std::size_t>(s.at));
        else journal_bytes[static_cast<std::size_t>(s.at)] ^= 0x20;
        write_file(journal, journal_bytes);
        write_file(modified, half_patched);
        expect_run(run_program_in(folder, PLOC_PROGRAM, {"empty.bin", "modified.bin"}), "SET PLOC=1\r\n", ploc_banner, 0);
        expect_run(run_program_in(folder, SIZR_PROGRAM, {"modified.bin"}), "SET SIZR=" + std::to_string(half_patched.size()) + crlf,
                   sizr_banner, 0);
        const RunResult next = settle();
        // A changed version is a journal of a form this pach does not know:
        // it stays for the pach that made it.
        const bool foreign = !s.cut && s.at == 16;
        EXPECT_EQ(next.err, foreign ? "" : "Removed the unfinished journal .modified.bin.pach-journal; modified.bin was never touched\r\n");
        EXPECT_EQ(next.status, 0);
        EXPECT_TRUE(read_file(modified) == half_patched);
        EXPECT_EQ(std::filesystem::exists(journal), foreign);
    }
    write_file(journal, left);
    write_file(modified, half_patched);
    expect_run(settle(), pach_banner, "Put back modified.bin as it was before an unfinished patch\r\n", 0);
    expect_untouched(modified, original);
}

// ---- The file that a journal was made for ----------------------------------

// A byte that is neither of the two.
char neither(char one, char other)
{
    char byte = 1;
    while (byte == one || byte == other) ++byte;
    return byte;
}

// A journal left whole beside a file in every state that a stop of the patch
// (a kill, a power cut: its writes each on the disk in whole sectors, or
// not, in any order, a grown file reading zeros where its new bytes never
// came) or of putting back may leave: the next run puts the file back. In
// any other state, a piece of foreign bytes, a byte that is neither the
// file's own nor the patch's, a size that no stop leaves, it writes nothing,
// keeps both, and says so. The stretch is 200000 bytes from 150000 on over a
// file of 300000: its blocks meet inside units of 512 bytes, and the old
// size cuts one.
TEST_F(PatchJournal, JournalPutsBackOnlyTheFileItWasMadeFor)
{
    const Bytes original = random_bytes(300000, 53);
    const Bytes insert = random_bytes(200000, 54);
    const Bytes patched = original.substr(0, 150000) + insert;
    write_file(inserted, insert);
    write_file(modified, original);
    make_old(modified);
    ASSERT_EQ(run_killed_at_write(run_pach, 2, {inserted, modified, "150001"}).status, -1);
    const Bytes left = read_file(journal);
    constexpr std::size_t second_block = 150000 + 64512;  // 214512, inside the unit from 214016
    // The bytes of the patch from from to to, over the bytes given.
    auto with_patch = [&](Bytes bytes, std::size_t from, std::size_t to) {
        if (bytes.size() < to) bytes.resize(to, '\0');
        bytes.replace(from, to - from, patched, from, to - from);
        return bytes;
    };
    const Bytes grown_with_zeros = original + Bytes(50000, '\0');
    Bytes sectors_torn = with_patch(grown_with_zeros, 279024, 350000);
    for (std::size_t unit = 214016; unit < 279024; unit += 1024) sectors_torn = with_patch(sectors_torn, std::max(unit, second_block), unit + 512);
    Bytes foreign_unit = patched;
    foreign_unit.replace(230400, 512, random_bytes(512, 55));
    Bytes foreign_in_original = original;
    foreign_in_original[200000] = neither(original[200000], patched[200000]);
    Bytes foreign_in_patched = patched;
    foreign_in_patched[260001] = neither(original[260001], patched[260001]);
    Bytes half_foreign = with_patch(original, second_block, 350000);
    half_foreign.replace(second_block, 16, random_bytes(16, 56));
    Bytes zeros_within_the_old_size = patched;
    zeros_within_the_old_size.replace(240128, 512, Bytes(512, '\0'));
    Bytes foreign_past_the_old_size = grown_with_zeros;
    foreign_past_the_old_size[320000] = neither(patched[320000], '\0');
    const FileState states[] = {
        {"as it was", original, true},
        {"patched whole", patched, true},
        {"grown, the new bytes not on the disk", grown_with_zeros, true},
        {"the last block alone written", with_patch(grown_with_zeros, 343536, 350000), true},
        {"a unit half original, half new where two blocks meet", with_patch(original, second_block, 350000), true},
        {"the stretch's first piece alone new", with_patch(original, 150000, 150016), true},
        {"a block's sectors torn, every other one new", sectors_torn, true},
        {"put back but for the size", with_patch(original, 300000, 350000), true},
        {"put back but for the bytes past the old size", with_patch(original, 300000, 300032), true},
        {"another file of the same size", random_bytes(300000, 57), false},
        {"a unit of foreign bytes", foreign_unit, false},
        {"a foreign byte among the original ones", foreign_in_original, false},
        {"a foreign byte among the new ones", foreign_in_patched, false},
        {"a unit half original, half foreign where two blocks meet", half_foreign, false},
        {"zeros within the old size", zeros_within_the_old_size, false},
        {"a foreign byte past the old size", foreign_past_the_old_size, false},
        {"longer than the patch makes it", patched + "x", false},
        {"shorter than it was", original.substr(0, 299999), false},
    };
    for (const FileState& state : states) {
        SCOPED_TRACE(state.what);
        write_file(modified, state.file);
        make_old(modified);
        expect_settled(left, state.its_own);
        expect_untouched(modified, state.its_own ? original : state.file);
    }
}

// The built pach killed once its copy has grown the file, the file then
// replaced by another of its old size (another version put in its place):
// the next pach writes nothing, keeps the journal, says why and ends with 80
// at 0004:0019, as often as it runs, while ploc and sizr keep refusing the
// file. Once the journal is removed by hand, as the README says, pach
// patches the file as asked.
TEST_F(PatchJournal, FileReplacedAfterACrashKeepsEveryByte)
{
    constexpr std::int64_t mebibyte = 1 << 20;
    write_file(inserted, random_bytes(8 * mebibyte, 58));
    write_file(modified, random_bytes(16 * mebibyte, 59));
    const int wait_status = kill_built_pach_when(folder, {"inserted.bin", "modified.bin", "12582913"},
                                                 [&] { return size_or_zero(modified) > 16 * mebibyte; });
    ASSERT_TRUE(WIFSIGNALED(wait_status)) << "the patch ended before the kill";
    const Bytes left = read_file(journal);
    const Bytes other_version = random_bytes(16 * mebibyte, 60);
    write_file(folder.file("other.bin"), other_version);
    make_old(folder.file("other.bin"));
    std::filesystem::rename(folder.file("other.bin"), modified);
    for (int run = 0; run < 2; ++run) {
        expect_run(settle(), not_its_journal, not_its_journal_line, 80);
        expect_untouched(modified, other_version);
        EXPECT_TRUE(read_file(journal) == left);
    }
    expect_run(run_program_in(folder, PLOC_PROGRAM, {"empty.bin", "modified.bin"}), "", ploc_banner + "modified.bin is mid-patch\r\n", 4);
    expect_run(run_program_in(folder, SIZR_PROGRAM, {"modified.bin"}), "", sizr_banner + "modified.bin is mid-patch\r\n", 4);
    write_file(inserted, "fix");
    expect_run(pach({"inserted.bin", "modified.bin", "2"}), not_its_journal, not_its_journal_line, 80);
    expect_untouched(modified, other_version);

    std::filesystem::remove(journal);
    expect_run(pach({"inserted.bin", "modified.bin", "2"}), pach_banner, "", 0);
    EXPECT_TRUE(read_file(modified) == other_version.substr(0, 1) + "fix" + other_version.substr(4));
}

// A file with a second name in another folder, left mid-patch by the built
// pach under the first name, then patched under the second, where no
// journal lies: under the first name the next pach writes nothing over the
// second patch, keeps the journal and says why.
TEST_F(PatchJournal, HardLinkPatchedMeanwhileKeepsItsPatch)
{
    constexpr std::int64_t mebibyte = 1 << 20;
    std::filesystem::create_directory(folder.file("one"));
    std::filesystem::create_directory(folder.file("two"));
    const std::string first_name = folder.file("one/game.bin");
    const std::string second_name = folder.file("two/game.bin");
    write_file(first_name, random_bytes(4 * mebibyte, 61));
    std::filesystem::create_hard_link(first_name, second_name);
    write_file(inserted, random_bytes(3 * mebibyte, 62));
    const int wait_status = kill_built_pach_when(folder, {"inserted.bin", "one/game.bin", "2097153"},
                                                 [&] { return size_or_zero(first_name) > 4 * mebibyte; });
    ASSERT_TRUE(WIFSIGNALED(wait_status)) << "the patch ended before the kill";
    ASSERT_TRUE(std::filesystem::exists(folder.file("one/.game.bin.pach-journal")));
    const Bytes second_patch = random_bytes(100000, 63);
    write_file(folder.file("second.bin"), second_patch);
    expect_run(pach({"second.bin", "two/game.bin", "3000001"}), pach_banner, "", 0);
    const Bytes after_second = read_file(second_name);
    EXPECT_TRUE(after_second.substr(3000000, 100000) == second_patch);
    make_old(second_name);
    expect_run(pach({"empty.bin", "one/game.bin", "1"}), not_its_journal,
               "one/.game.bin.pach-journal is not a journal of one/game.bin as it is now; neither was changed\r\n", 80);
    expect_untouched(first_name, after_second);
    EXPECT_TRUE(std::filesystem::exists(folder.file("one/.game.bin.pach-journal")));
}

// A file of the journal's name that pach did not write stays as it is: a
// patch that needs a journal is refused, the file untouched; one that needs
// none goes through.
TEST_F(PatchJournal, FileOfTheJournalsNameThatPachDidNotWriteStays)
{
    write_file(modified, "0123456789");
    make_old(modified);
    write_file(journal, "my own notes");
    write_file(inserted, "abc");
    expect_run(pach({"inserted.bin", "modified.bin", "2"}), pach_banner + "Runtime error 080 at 0004:0015.\r\n",
               "Can't make a journal beside modified.bin\r\n", 80);
    expect_untouched(modified, "0123456789");
    expect_run(settle(), pach_banner, "", 0);
    EXPECT_EQ(read_file(journal), "my own notes");
    expect_run(run_program_in(folder, SIZR_PROGRAM, {"modified.bin"}), "SET SIZR=10\r\n", sizr_banner, 0);
}

// The journal lies beside the file that a link leads to, so that every name
// of it finds it; a name too long for the journal's own gets one of a
// checksum of it.
TEST_F(PatchJournal, JournalLiesBesideTheFileThatTheNameLeadsTo)
{
    std::filesystem::create_directory(folder.file("real"));
    const std::string target = folder.file("real/game.bin");
    const Bytes original = random_bytes(100000, 49);
    write_file(target, original);
    make_old(target);
    std::filesystem::create_symlink("real/game.bin", folder.file("link.bin"));
    write_file(inserted, random_bytes(80000, 50));
    ASSERT_EQ(run_killed_at_write(run_pach, 1, {inserted, folder.file("link.bin"), "5"}).status, -1);
    EXPECT_TRUE(std::filesystem::exists(folder.file("real/.game.bin.pach-journal")));
    expect_run(run_program_in(folder, SIZR_PROGRAM, {"real/game.bin"}), "", sizr_banner + "real/game.bin is mid-patch\r\n", 4);
    expect_run(run_program_in(folder, SIZR_PROGRAM, {"link.*"}), "", sizr_banner + "link.* is mid-patch\r\n", 4);
    expect_run(run_program_in(folder, PACH_PROGRAM, {"empty.bin", "real/game.bin", "1"}), pach_banner,
               "Put back real/game.bin as it was before an unfinished patch\r\n", 0);
    expect_untouched(target, original);

    const std::string long_name(250, 'n');
    write_file(folder.file(long_name), original);
    make_old(folder.file(long_name));
    ASSERT_EQ(run_killed_at_write(run_pach, 1, {inserted, folder.file(long_name), "5"}).status, -1);
    JournalName hashed;
    ASSERT_TRUE(journal_name_of(folder.file(long_name).c_str(), hashed));
    const std::string entry = std::filesystem::path(hashed.text).filename().string();
    EXPECT_EQ(entry.size(), 1 + 16 + std::string(".pach-journal").size()) << entry;
    EXPECT_TRUE(std::filesystem::exists(hashed.text));
    expect_run(run_program_in(folder, PACH_PROGRAM, {"empty.bin", long_name, "1"}), pach_banner,
               "Put back " + long_name + " as it was before an unfinished patch\r\n", 0);
    expect_untouched(folder.file(long_name), original);
}

// pach's inserted file left mid-patch is copied nowhere.
TEST_F(PatchJournal, InsertedFileLeftMidPatchIsRefused)
{
    write_file(folder.file("fix.bin"), random_bytes(100000, 51));
    write_file(modified, random_bytes(100000, 52));
    ASSERT_EQ(run_killed_at_write(run_pach, 1, {modified, folder.file("fix.bin"), "5"}).status, -1);  // fix.bin left mid-patch
    write_file(modified, "0123456789");
    make_old(modified);
    expect_run(pach({"fix.bin", "modified.bin", "2"}), pach_banner, "fix.bin is mid-patch\r\n", 4);
    expect_untouched(modified, "0123456789");
}

// ---- The system's requests to stop -----------------------------------------

// SIGINT, SIGTERM, SIGHUP (a closed terminal) and SIGQUIT while a large
// patch is being written wait until it is whole and on the disk: status
// 255, the file whole, no journal left.
TEST_F(PatchJournal, RequestsToStopDuringALargePatchWaitUntilItIsWhole)
{
    constexpr std::int64_t patch_size = 256LL << 20;
    ASSERT_TRUE(write_sparse_file(inserted, patch_size, patch_size - 4, "last"));
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        write_file(modified, "0123456789");
        std::int64_t size_at_signal = 0;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(PACH_PROGRAM, PACH_PROGRAM, inserted.c_str(), modified.c_str(), "1", static_cast<char*>(nullptr));
            ::_exit(123);
        }
        int wait_status = 0;
        while (::waitpid(child, &wait_status, WNOHANG) == 0) {
            size_at_signal = size_or_zero(modified);
            if (size_at_signal > 10) {
                ::kill(child, signal_number);
                ::waitpid(child, &wait_status, 0);
                break;
            }
            ::usleep(200);
        }
        EXPECT_LT(size_at_signal, patch_size) << "the patch was written before the signal";
        ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(wait_status), 255);
        EXPECT_TRUE(zeros_then_tail(modified, patch_size, "last"));
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
}

// ---- A second pach, a lease, a folder where no file may be made ------------

// A second pach on the file while the first holds its lock waits for it:
// it writes nothing meanwhile, and once the lock goes it patches in turn.
TEST_F(PatchJournal, SecondPachWaitsForTheFirst)
{
    write_file(modified, "0123456789");
    write_file(inserted, "abc");
    std::filesystem::create_hard_link(modified, folder.file("other name.bin"));
    int holder = ::open(modified.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // as the first pach holds it
    const pid_t child = start_program(folder, PACH_PROGRAM, {"inserted.bin", "other name.bin", "2"});
    ::usleep(300000);
    int wait_status = 0;
    EXPECT_EQ(::waitpid(child, &wait_status, WNOHANG), 0) << "the second pach did not wait";
    EXPECT_EQ(read_file(modified), "0123456789");
    EXPECT_FALSE(std::filesystem::exists(folder.file(".other name.bin.pach-journal")));
    ::close(holder);
    ::waitpid(child, &wait_status, 0);
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << wait_status;
    EXPECT_EQ(read_file(modified), "0abc456789");
}

// ploc reads no file that a pach writes: it waits for the lock that a
// running pach holds on either file, and answers from the file as that pach
// left it; a pach waits in turn for a ploc that reads its file. A pach whose
// inserted file another pach writes now does not wait for it (both could
// wait for each other): that file is mid-patch, and nothing is written.
TEST_F(PatchJournal, ReadersAndPachWaitForEachOther)
{
    write_file(modified, "0123456789");
    write_file(inserted, "abc");
    for (const char* locked : {"modified.bin", "inserted.bin"}) {
        SCOPED_TRACE(locked);
        int holder = ::open(folder.file(locked).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // as a pach that writes it holds it
        pid_t child = start_program(folder, PLOC_PROGRAM, {"inserted.bin", "modified.bin"});
        ::usleep(300000);
        int wait_status = 0;
        EXPECT_EQ(::waitpid(child, &wait_status, WNOHANG), 0) << "ploc did not wait for the pach";
        write_file(modified, "0123abc789");  // what the pach wrote meanwhile
        ::close(holder);
        ::waitpid(child, &wait_status, 0);
        EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << wait_status;
        EXPECT_EQ(read_file(folder.file("started.out")), "SET PLOC=5\r\n");
        write_file(modified, "0123456789");
    }

    int reader = ::open(modified.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);  // as a ploc that reads it holds it
    pid_t child = start_program(folder, PACH_PROGRAM, {"inserted.bin", "modified.bin", "2"});
    ::usleep(300000);
    int wait_status = 0;
    EXPECT_EQ(::waitpid(child, &wait_status, WNOHANG), 0) << "pach did not wait for the reader";
    EXPECT_EQ(read_file(modified), "0123456789");
    ::close(reader);
    ::waitpid(child, &wait_status, 0);
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << wait_status;
    EXPECT_EQ(read_file(modified), "0abc456789");

    int writer = ::open(inserted.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);  // another pach writes the inserted file
    make_old(modified);
    expect_run(pach({"inserted.bin", "modified.bin", "5"}), pach_banner, "inserted.bin is mid-patch\r\n", 4);
    expect_untouched(modified, "0abc456789");
    ::close(writer);
    int other_reader = ::open(inserted.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(other_reader, LOCK_SH), 0);  // a ploc reads it: pach reads it too
    expect_run(pach({"inserted.bin", "modified.bin", "5"}), pach_banner, "", 0);
    EXPECT_EQ(read_file(modified), "0abcabc789");
    ::close(other_reader);
}

// Another program holds a lease on the file (a file server, say), which it
// gives up when asked: pach and ploc wait for that, as a blocking open
// does, instead of taking the file for missing.

TEST_F(PatchJournal, OpenWaitsForALeaseToBeGivenUp)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a lease on a file of the test's needs its owner or root";
    write_file(modified, "0123456789");
    write_file(inserted, "abc");
    struct LeaseCase {
        const char* program;
        int lease;
        std::vector<std::string> arguments;
        Bytes out;
        Bytes err;
    };
    const LeaseCase cases[] = {
        {PACH_PROGRAM, F_RDLCK, {"inserted.bin", "modified.bin", "2"}, pach_banner, ""},
        {PLOC_PROGRAM, F_WRLCK, {"inserted.bin", "modified.bin"}, "SET PLOC=2\r\n", ploc_banner},
    };
    for (const LeaseCase& c : cases) {
        SCOPED_TRACE(c.program);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t holder = ::fork();
        if (holder == 0) {
            // Holds the lease until the kernel asks for it back, then gives
            // it up a little later, as a server that flushes first would.
            sigset_t asked;
            sigemptyset(&asked);
            sigaddset(&asked, SIGIO);
            ::sigprocmask(SIG_BLOCK, &asked, nullptr);
            int file = ::open(modified.c_str(), c.lease == F_RDLCK ? O_RDONLY : O_RDWR);
            if (file < 0 || ::fcntl(file, F_SETLEASE, c.lease) != 0) ::_exit(90);
            if (::write(ready[1], "x", 1) != 1) ::_exit(91);
            const timespec at_most{20, 0};  // a tool that never asks is a finding, not a hang
            const bool was_asked = ::sigtimedwait(&asked, nullptr, &at_most) == SIGIO;
            ::usleep(200000);
            ::fcntl(file, F_SETLEASE, F_UNLCK);
            ::_exit(was_asked ? 0 : 1);
        }
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "no lease could be taken";
        ::close(ready[0]);
        ::close(ready[1]);
        expect_run(run_program_in(folder, c.program, c.arguments), c.out, c.err, 0);
        int holder_status = 0;
        ::waitpid(holder, &holder_status, 0);
        EXPECT_TRUE(WIFEXITED(holder_status) && WEXITSTATUS(holder_status) == 0) << "the lease was never asked for";
    }
    EXPECT_EQ(read_file(modified), "0abc456789");
}

// In a folder where this user may write the file but make no new one, pach
// refuses before the first byte and says why; with nothing to write it needs
// no journal. (Run as another user, since root may make files anywhere.)
TEST_F(PatchJournal, FolderWhereNoFileMayBeMadeRefusesCleanly)
{
    if (::geteuid() != 0) GTEST_SKIP() << "the test takes another user's part, which needs root";
    std::filesystem::create_directory(folder.file("shut"));
    const std::string game = folder.file("shut/game.bin");
    write_file(game, "0123456789");
    make_old(game);
    std::filesystem::permissions(game, std::filesystem::perms::all);
    std::filesystem::permissions(folder.file("shut"), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                          std::filesystem::perms::others_exec);
    write_file(inserted, "abc");
    std::filesystem::permissions(inserted, std::filesystem::perms::all);
    std::filesystem::permissions(empty, std::filesystem::perms::all);
    // A copy of pach that the other user may run, wherever the build lies.
    const std::string program = folder.file("pach");
    std::filesystem::copy_file(PACH_PROGRAM, program);
    // The copy run as the user nobody, its words made before the fork.
    auto as_nobody = [&](std::vector<std::string> words) {
        words.insert(words.begin(), program);
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        return run_in_child([&] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
            ::execv(argv[0], argv.data());
            ::_exit(123);
        });
    };
#ifdef TOOLS_STARTED_THROUGH_RUNNER
    // The copy starts cmake/cross-run on the program in the build, which
    // may lie below a folder that only its owner may enter.
    const RunResult started = as_nobody({});
    if (started.out.rfind(pach_banner, 0) != 0)
        GTEST_SKIP() << "the other user cannot start the cross build's pach through cmake/cross-run where the build lies: "
                     << started.err;
#endif
    expect_run(as_nobody({inserted, game, "2"}), pach_banner + "Runtime error 005 at 0004:0015.\r\n",
               "Can't make a journal beside " + game + crlf, 5);
    expect_untouched(game, "0123456789");
    expect_run(as_nobody({empty, game, "2"}), pach_banner, "", 0);
}

}  // namespace
