// Every run-time error place of ploc (its front end and its search), of pach
// and of sizr: the platform call behind it fails, and the report names the
// place and the code that the call gave.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "length/length_tool.hpp"
#include "patch/patch_tool.hpp"
#include "search/front_end.hpp"
#include "tests/fault_injection.hpp"

namespace {

const Bytes pach_banner = "PACH in-place file patcher v1.01 XII-1993, IX-1996\r\n";

using Call = FaultedCall;

// A user who meets a place finds it in the tool's manual page.
void expect_place_in_page(const std::string& place)
{
    const std::string unit = place.substr(0, 4);
    const char* tool = unit == "0004" ? "pach" : unit == "0005" ? "sizr" : "ploc";
    std::ifstream page(std::string(TOOLS_MANUAL_PAGES) + "/" + tool + ".1");
    std::ostringstream text;
    text << page.rdbuf();
    EXPECT_NE(text.str().find("\n.It " + place + "\n"), std::string::npos) << tool << "(1) does not list " << place;
}

TEST(ErrorPlaces, EachPlaceReportsItsCode)
{
    const ErrorPlaceCase rows[] = {
        {"0002:0001", run_ploc, {"needle", "hay"}, {Call::size, "needle", 1, 0}, 162, ""},
        {"0002:0002", run_ploc, {"needle", "hay"}, {Call::size, "hay", 1, 0}, 162, ""},
        {"0002:0003", run_ploc, {"hay", "needle"}, {Call::stdout_write, "", 1, 160}, 160, ""},
        {"0002:0004", run_ploc, {"needle", "hay"}, {Call::allocate, "", 1, 0}, 203, ""},
        {"0002:0005", run_ploc, {"needle", "hay"}, {Call::allocate, "", 2, 0}, 203, ""},
        {"0002:0006", run_ploc, {"needle", "hay"}, {Call::stdout_write, "", 1, 162}, 162, ""},
        {"0002:0007", run_ploc, {"needle", "hay"}, {Call::close, "needle", 1, 6}, 6, "SET PLOC=17\r\n"},
        {"0002:0008", run_ploc, {"needle", "hay"}, {Call::close, "hay", 1, 5}, 5, "SET PLOC=17\r\n"},
        {"0002:0009", run_ploc, {"needle", "hay"}, {Call::lock, "needle", 1, 162}, 162, ""},
        {"0002:000A", run_ploc, {"needle", "hay"}, {Call::lock, "hay", 1, 162}, 162, ""},

        {"0004:0001", run_pach, {"needle", "ten", "1"}, {Call::stdout_write, "", 1, 160}, 160, ""},
        {"0004:0002", run_pach, {"needle", "ten"}, {Call::stdout_write, "", 2, 160}, 160, pach_banner},
        {"0004:0003", run_pach, {"needle", "ten", "11"}, {Call::stdout_write, "", 2, 162}, 162, pach_banner},
        // The modified file's size is not checked by itself: its failure
        // stays recorded, drops the usage line and ends the run after it.
        {"0004:0003", run_pach, {"needle", "ten", "1"}, {Call::size, "ten", 1, 0}, 162, pach_banner},
        {"0004:0004", run_pach, {"needle", "ten", "2"}, {Call::seek, "ten", 1, 162}, 162, pach_banner},
        {"0004:0004", run_pach, {"link", "ten", "3"}, {Call::seek, "ten", 2, 162}, 162, pach_banner},
        {"0004:0005", run_pach, {"needle", "ten", "2"}, {Call::size, "needle", 1, 0}, 162, pach_banner},
        // The journal reads the inserted file first, once for each block of
        // the stretch: the copy's reads come after those.
        {"0004:0006", run_pach, {"big", "ten", "1"}, {Call::read, "big", 5, 161}, 161, pach_banner},
        {"0004:0008", run_pach, {"link", "ten", "3"}, {Call::read, "link", 2, 161}, 161, pach_banner},
        {"0004:0007", run_pach, {"big", "ten", "1"}, {Call::write, "ten", 2, 160}, 160, pach_banner},
        {"0004:0008", run_pach, {"big", "ten", "1"}, {Call::read, "big", 8, 161}, 161, pach_banner},
        {"0004:0009", run_pach, {"needle", "ten", "1"}, {Call::write, "ten", 1, 160}, 160, pach_banner},
        // Exactly one block is the last block, not a full one before it.
        {"0004:0008", run_pach, {"block", "ten", "1"}, {Call::read, "block", 2, 161}, 161, pach_banner},
        {"0004:0009", run_pach, {"block", "ten", "1"}, {Call::write, "ten", 1, 160}, 160, pach_banner},
        // Past position 1 the copy goes from the last block back, whatever
        // the files; at position 1 from the first block on, a file onto
        // itself too.
        {"0004:0008", run_pach, {"needle", "ten", "2"}, {Call::read, "needle", 2, 161}, 161, pach_banner},
        {"0004:0009", run_pach, {"needle", "ten", "2"}, {Call::write, "ten", 1, 160}, 160, pach_banner},
        {"0004:0009", run_pach, {"big", "ten", "2"}, {Call::write, "ten", 1, 160}, 160, pach_banner},
        {"0004:0007", run_pach, {"big", "ten", "2"}, {Call::write, "ten", 2, 160}, 160, pach_banner},
        {"0004:0008", run_pach, {"big", "ten", "2"}, {Call::read, "big", 5, 161}, 161, pach_banner},
        {"0004:0006", run_pach, {"big", "ten", "2"}, {Call::read, "big", 8, 161}, 161, pach_banner},
        {"0004:0007", run_pach, {"big", "ten", "2"}, {Call::write, "ten", 4, 160}, 160, pach_banner},
        {"0004:0008", run_pach, {"link", "ten", "1"}, {Call::read, "link", 2, 161}, 161, pach_banner},
        {"0004:0010", run_pach, {"needle", "ten", "1"}, {Call::close, "needle", 1, 6}, 6, pach_banner},
        {"0004:0011", run_pach, {"needle", "ten", "1"}, {Call::close, "ten", 1, 6}, 6, pach_banner},
        {"0004:0012", run_pach, {"link", "ten", "3"}, {Call::seek, "link", 1, 162}, 162, pach_banner},
        {"0004:0012", run_pach, {"needle", "ten", "1"}, {Call::seek, "needle", 1, 162}, 162, pach_banner},
        {"0004:0013", run_pach, {"big", "ten", "2"}, {Call::reserve, "ten", 1, 101}, 101, pach_banner},
        {"0004:0014", run_pach, {"needle", "ten", "1"}, {Call::flush, "ten", 1, 160}, 160, pach_banner},
        {"0004:0014", run_pach, {"link", "ten", "3"}, {Call::flush, "ten", 1, 101}, 101, pach_banner},
        // An open that must first copy the file (an overlay's) and finds no
        // room for it is refused for room.
        {"0004:0013", run_pach, {"needle", "ten", "1"}, {Call::open, "ten", 1, 101}, 101, pach_banner},
        // The journal: made (a folder where no file may be made, a full
        // volume), put on the disk with its folder, removed with it after the
        // patch; the file put back where that fails too; the lock against a
        // second pach.
        {"0004:0015", run_pach, {"needle", "ten", "2"}, {Call::create, ".ten.pach-journal", 1, 5}, 5, pach_banner},
        {"0004:0013", run_pach, {"needle", "ten", "2"}, {Call::create, ".ten.pach-journal", 1, 101}, 101, pach_banner},
        {"0004:0015", run_pach, {"big", "ten", "2"}, {Call::write, ".ten.pach-journal", 2, 160}, 160, pach_banner},
        {"0004:0013", run_pach, {"big", "ten", "2"}, {Call::write, ".ten.pach-journal", 2, 101}, 101, pach_banner},
        {"0004:0015", run_pach, {"big", "ten", "2"}, {Call::read, "ten", 1, 161}, 161, pach_banner},
        {"0004:0015", run_pach, {"big", "ten", "2"}, {Call::read, "big", 3, 161}, 161, pach_banner},
        {"0004:0015", run_pach, {"needle", "ten", "2"}, {Call::flush, ".ten.pach-journal", 1, 160}, 160, pach_banner},
        {"0004:0015", run_pach, {"needle", "ten", "2"}, {Call::flush_folder, ".ten.pach-journal", 1, 160}, 160, pach_banner},
        {"0004:0017", run_pach, {"needle", "ten", "2"}, {Call::remove, ".ten.pach-journal", 1, 5}, 5, pach_banner},
        {"0004:0017", run_pach, {"needle", "ten", "2"}, {Call::flush_folder, ".ten.pach-journal", 2, 160}, 160, pach_banner},
        {"0004:0016", run_pach, {"needle", "ten", "2"}, {Call::write, "ten", 1, 160, 2}, 160, pach_banner},
        {"0004:0016", run_pach, {"big", "ten", "1"}, {Call::flush, "ten", 1, 160, 2}, 160, pach_banner},
        {"0004:0018", run_pach, {"needle", "ten", "2"}, {Call::lock, "ten", 1, 162}, 162, pach_banner},
        {"0004:001A", run_pach, {"needle", "ten", "2"}, {Call::lock, "needle", 1, 162}, 162, pach_banner},

        {"0005:0001", run_sizr, {"ten"}, {Call::stdout_write, "", 1, 160}, 160, ""},
    };
    TempFolder folder;
    RunOptions in_folder;
    in_folder.working_folder = folder.path.string();
    for (const ErrorPlaceCase& row : rows) {
        write_file(folder.file("needle"), "needle");
        write_file(folder.file("hay"), "haystack with a needle");
        write_file(folder.file("ten"), "0123456789");
        write_file(folder.file("big"), random_bytes(200000, 1));
        write_file(folder.file("block"), random_bytes(64512, 4));
        std::filesystem::remove(folder.file("link"));
        std::filesystem::create_hard_link(folder.file("ten"), folder.file("link"));
        std::filesystem::remove(folder.file(".ten.pach-journal"));  // kept where the file could not be put back
        expect_error_place(row, in_folder);
        expect_place_in_page(row.place);
    }
}

// A journal left beside a file that is no longer the one it was made for:
// its own place, which no failure of a call reaches.
TEST(ErrorPlaces, JournalOfAnotherFileHasItsPlace)
{
    TempFolder folder;
    const std::string game = folder.file("game.bin");
    write_file(game, random_bytes(100000, 5));
    write_file(folder.file("fix"), random_bytes(80000, 6));
    write_file(folder.file("empty"), "");
    ASSERT_EQ(run_killed_at_write(run_pach, 2, {folder.file("fix"), game, "10001"}).status, -1);
    write_file(game, random_bytes(100000, 7));
    RunResult run = run_routine(run_pach, {folder.file("empty"), game, "1"}, [] {});
    EXPECT_EQ(run.out, pach_banner + "Runtime error 080 at 0004:0019.\r\n");
    EXPECT_EQ(run.status, 80);
    expect_place_in_page("0004:0019");
}

// The search's own places, reached through ploc: a short pattern held whole,
// and a long one (past two blocks), read in blocks, whose match runs past the
// first window of the looked file, so that the compare reads on through a
// look-back block. Each seek and read of either pattern is checked where it
// is made.
TEST(ErrorPlaces, EachPlaceOfTheSearchReportsItsCode)
{
    const ErrorPlaceCase rows[] = {
        {"0003:0006", run_ploc, {"needle", "hay"}, {Call::seek, "needle", 1, 162}, 162, ""},
        {"0003:0001", run_ploc, {"needle", "hay"}, {Call::read, "needle", 1, 161}, 161, ""},
        {"0003:0002", run_ploc, {"needle", "hay"}, {Call::seek, "hay", 1, 162}, 162, ""},
        {"0003:0003", run_ploc, {"needle", "hay"}, {Call::read, "hay", 1, 161}, 161, ""},
        {"0003:0006", run_ploc, {"long", "huge"}, {Call::seek, "long", 1, 162}, 162, ""},
        {"0003:0004", run_ploc, {"long", "huge"}, {Call::read, "long", 1, 161}, 161, ""},
        {"0003:0009", run_ploc, {"long", "huge"}, {Call::seek, "huge", 2, 162}, 162, ""},
        {"0003:0005", run_ploc, {"long", "huge"}, {Call::read, "huge", 2, 161}, 161, ""},
    };
    TempFolder folder;
    RunOptions in_folder;
    in_folder.working_folder = folder.path.string();
    write_file(folder.file("needle"), "needle");
    write_file(folder.file("hay"), "haystack with a needle");
    const Bytes long_pattern = random_bytes(500000, 2);
    Bytes huge = random_bytes(1 << 20, 3);
    huge.replace(100000, long_pattern.size(), long_pattern);
    write_file(folder.file("long"), long_pattern);
    write_file(folder.file("huge"), huge);
    for (const ErrorPlaceCase& row : rows) {
        expect_error_place(row, in_folder);
        expect_place_in_page(row.place);
    }
}

}  // namespace
