// The README's examples as they stand there: the POSIX ones run with sh
// against the built tools on real files; the batch one read for its jumps.
// And the .zip's README.txt held to the README where both state a fact.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <utility>
#include <vector>
#include <sstream>

#include "tests/readme_example.hpp"
#include "tests/test_helpers.hpp"

namespace {

const Bytes ploc_banner = "PLOC byte pattern locator v1.00 IX-1996\r\n";
const Bytes pach_banner = "PACH in-place file patcher v1.01 XII-1993, IX-1996\r\n";
const Bytes sizr_banner = "SIZR file size finder v1.01 IX-1996\r\n";

// Runs the script with sh in the folder, the built tools first on the PATH.
RunResult run_with_sh(const std::string& script, const std::string& folder)
{
    std::string tools = std::filesystem::path(PLOC_PROGRAM).parent_path().string();
    RunOptions options;
    options.working_folder = folder;
    return run_in_child(
        [&] {
            const char* inherited = std::getenv("PATH");
            std::string path = tools + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin");
            ::setenv("PATH", path.c_str(), 1);
            ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(124);
        },
        options);
}

struct ExampleCase {
    const char* what;
    bool signature_file;  // sig.bin exists
    Bytes game;           // game.exe before the run
    bool game_read_only;
    Bytes game_after;
    Bytes out;
    Bytes err;
    int status;
};

TEST(ReadmeExamples, PosixExampleFindsPatchesAndSizes)
{
    const std::string script = readme_example("posix");
    ASSERT_FALSE(script.empty()) << "README.md has no ```sh block after <!-- example: posix -->";

    const Bytes signature = "SIG!";
    const Bytes fix = signature + "NEW";  // the signature, then the new bytes
    const Bytes head = "MZ" + random_bytes(40, 11);
    const Bytes game = head + signature + "ab" + "SIG!end";
    const Bytes patched = head + fix + "IG!end";
    auto now = [](const Bytes& file) { return "game.exe is now " + std::to_string(file.size()) + " bytes\n"; };
    const ExampleCase cases[] = {
        {"patched", true, game, false, patched, now(patched), ploc_banner + pach_banner + sizr_banner, 0},
        {"patched past the end", true, head + signature + "ab", false, head + fix, now(head + fix),
         ploc_banner + pach_banner + sizr_banner, 0},
        {"no signature", true, head, false, head, "", ploc_banner + "the signature is not in game.exe\n", 1},
        {"no sig.bin", false, game, false, game, "", ploc_banner + "Can't find sig.bin\r\n", 1},
        {"read-only game.exe", true, game, true, game, "", ploc_banner + pach_banner + "Can't find game.exe\r\n", 1},
    };
    for (const ExampleCase& c : cases) {
        TempFolder folder;
        if (c.signature_file) write_file(folder.file("sig.bin"), signature);
        write_file(folder.file("fix.bin"), fix);
        write_file(folder.file("game.exe"), c.game);
        if (c.game_read_only) ::chmod(folder.file("game.exe").c_str(), 0444);
        RunResult run = run_with_sh(script, name_of(folder.path));
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_TRUE(read_file(folder.file("game.exe")) == c.game_after) << c.what;
    }
}

// The same script on a disk image of 3 GiB with the signature at 2.5 GiB:
// the position past 2 GiB that ploc prints is one that pach takes.
TEST(ReadmeExamples, PosixExampleOnAFileOfThreeGibibytes)
{
    const std::string script = readme_example("posix");
    ASSERT_FALSE(script.empty()) << "README.md has no ```sh block after <!-- example: posix -->";
    TempFolder folder;
    // Where root can mount a tmpfs of its own, ploc reads the holes of the
    // image there in a fraction of the time that a disk's file system takes.
    MountedMedium medium(folder.file("medium"), MountedMedium::Kind::tmpfs, 1 << 20);
    const std::string where = medium.mounted ? medium.path : name_of(folder.path);
    constexpr std::int64_t size = 3LL << 30;
    constexpr std::int64_t signature_at = 5LL << 29;
    write_file(where + "/sig.bin", "SIG!");
    write_file(where + "/fix.bin", "SIG!NEW");
    ASSERT_TRUE(write_sparse_file(where + "/game.exe", size, signature_at, "SIG!"));
    RunResult run = run_with_sh(script, where);
    EXPECT_EQ(run.out, "game.exe is now 3221225472 bytes\n");
    EXPECT_EQ(run.err, ploc_banner + pach_banner + sizr_banner);
    EXPECT_EQ(run.status, 0);
    std::ifstream game(where + "/game.exe", std::ios::binary);
    game.seekg(signature_at - 2);
    char around[11] = {};
    game.read(around, sizeof around);
    EXPECT_EQ(Bytes(around, sizeof around), Bytes("\0\0SIG!NEW\0\0", 11));
}

// The session on the README's first screen: each command run with sh in a
// folder holding the files it describes, what it shows compared line by line
// (standard error and standard output together, as a terminal shows them).
TEST(ReadmeExamples, SessionShowsWhatTheToolsSay)
{
    const std::string session = readme_example("session");
    ASSERT_FALSE(session.empty()) << "README.md has no ```console block after <!-- example: session -->";
    TempFolder folder;
    const Bytes head = "MZ0123456789abcd";  // 16 bytes, so the signature begins at 17
    write_file(folder.file("sig.bin"), "SIG!");
    write_file(folder.file("game.exe"), head + "SIG!" + "rest");
    write_file(folder.file("fix.bin"), "SIG!NEW");

    std::vector<std::pair<std::string, Bytes>> steps;  // command, what it shows
    std::istringstream lines(session);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("$ ")) {
            steps.emplace_back(line.substr(2), "");
        } else {
            ASSERT_FALSE(steps.empty()) << "output before the first command: " << line;
            steps.back().second += line + "\r\n";
        }
    }
    ASSERT_EQ(steps.size(), 3u);
    for (const auto& [command, shown] : steps) {
        RunResult run = run_with_sh(command + " 2>&1", name_of(folder.path));
        EXPECT_EQ(run.out, shown) << command;
        EXPECT_EQ(run.status, 0) << command;
    }
    EXPECT_TRUE(read_file(folder.file("game.exe")) == head + "SIG!NEW" + "t");
}

// Run in a real batch shell by the Windows build's tests; here, what can be
// read off its lines: every tool's status is tested, every jump lands.
TEST(ReadmeExamples, BatchExampleChecksEveryStepAndHasEveryLabel)
{
    const std::string batch = readme_example("batch");
    ASSERT_FALSE(batch.empty()) << "README.md has no ```bat block after <!-- example: batch -->";
    std::set<std::string> labels;
    std::set<std::string> targets;
    std::istringstream lines(batch);
    std::string line;
    bool status_unchecked = false;
    while (std::getline(lines, line)) {
        if (status_unchecked) {
            EXPECT_TRUE(line.starts_with("IF ERRORLEVEL 1 GOTO ")) << "unchecked before: " << line;
        }
        status_unchecked = line.starts_with("ploc ") || line.starts_with("pach ") || line.starts_with("sizr ");
        if (line.starts_with(":")) labels.insert(line.substr(1));
        std::size_t jump = line.find("GOTO ");
        if (jump != std::string::npos) targets.insert(line.substr(jump + 5));
    }
    EXPECT_FALSE(status_unchecked) << "the last tool's status is not checked";
    EXPECT_FALSE(targets.empty());
    for (const std::string& target : targets) EXPECT_TRUE(labels.count(target) == 1) << "no label :" << target;
}

// The one line that takes ploc's value into a POSIX shell variable.
TEST(ReadmeExamples, PosixLineTakesTheValueOfTheResultLine)
{
    const std::string line = readme_example("posix-line");
    ASSERT_FALSE(line.empty()) << "README.md has no ```sh block after <!-- example: posix-line -->";
    struct LineCase {
        const char* what;
        bool signature_file;
        Bytes game;
        Bytes shown;  // PLOC between brackets
        Bytes err;
    };
    const Bytes head = "MZ0123456789abcd";  // 16 bytes, so the signature begins at 17
    const LineCase cases[] = {
        {"found", true, head + "SIG!rest", "[17]", ploc_banner},
        {"not there", true, head, "[0]", ploc_banner},
        {"no sig.bin", false, head + "SIG!", "[]", ploc_banner + "Can't find sig.bin\r\n"},
    };
    for (const LineCase& c : cases) {
        TempFolder folder;
        if (c.signature_file) write_file(folder.file("sig.bin"), "SIG!");
        write_file(folder.file("game.exe"), c.game);
        RunResult run = run_with_sh(line + "printf '[%s]' \"$PLOC\"\n", name_of(folder.path));
        EXPECT_EQ(run.out, c.shown) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
    }
}

std::string file_text(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text with every run of blanks and line ends made one blank, as a
// sentence reads whatever its wrapping.
std::string flowed(const std::string& text)
{
    std::string flowed;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank)
            flowed += c;
        else if (!flowed.empty() && flowed.back() != ' ')
            flowed += ' ';
    }
    return flowed;
}

// The digits that follow the words in the text; empty when the words are
// not there or no digit follows them.
std::string number_after(const std::string& text, const std::string& words)
{
    std::size_t at = text.find(words);
    if (at == std::string::npos) return "";
    at += words.size();
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return text.substr(at, end - at);
}

// The decimal number one more than the digits given.
std::string one_more(std::string digits)
{
    std::size_t at = digits.size();
    while (at > 0 && digits[at - 1] == '9') digits[--at] = '0';
    if (at == 0) return "1" + digits;
    ++digits[at - 1];
    return digits;
}

// Both READMEs name the largest position in the same words, and it is the
// largest that the tools take: ploc accepts it as a start position and
// refuses the number after it.
TEST(WindowsReadme, GivesTheLargestPositionOfTheReadmeAndTheTools)
{
    const std::string position = number_after(flowed(file_text(TOOLS_README_PATH)), "largest position is ");
    const std::string in_windows_readme =
        number_after(flowed(file_text(TOOLS_WINDOWS_README_PATH)), "largest position is ");
    ASSERT_FALSE(position.empty()) << "README.md names no largest position";
    ASSERT_FALSE(in_windows_readme.empty()) << "README-windows.txt names no largest position";
    EXPECT_EQ(in_windows_readme, position);

    TempFolder folder;
    write_file(folder.file("pattern.bin"), "needle");
    write_file(folder.file("looked.bin"), "a needle in a haystack");
    RunResult at_largest = run_program_in(folder, PLOC_PROGRAM, {"pattern.bin", "looked.bin", position});
    EXPECT_EQ(at_largest.out, "SET PLOC=0\r\n");
    EXPECT_EQ(at_largest.err, ploc_banner);
    EXPECT_EQ(at_largest.status, 0);
    const std::string past = one_more(position);
    RunResult past_largest = run_program_in(folder, PLOC_PROGRAM, {"pattern.bin", "looked.bin", past});
    EXPECT_EQ(past_largest.out, "");
    EXPECT_EQ(past_largest.err, ploc_banner + "Illegal parameter: " + past + "\r\n" +
                                    "USAGE: ploc <file with searched data> <looked file> [<start position>]\r\n");
    EXPECT_EQ(past_largest.status, 3);
}

// Every name and pattern that the README's Windows notes give for sizr's
// matching (the `quoted` ones) is in README.txt too.
TEST(WindowsReadme, GivesTheWildcardRulesOfTheReadme)
{
    const std::string readme = file_text(TOOLS_README_PATH);
    const std::string windows_readme = file_text(TOOLS_WINDOWS_README_PATH);
    const std::size_t windows = readme.find("\n## Windows\n");
    ASSERT_NE(windows, std::string::npos) << "README.md has no Windows section";
    const std::size_t rules = readme.find("\n- **sizr**", windows);
    ASSERT_NE(rules, std::string::npos) << "README.md's Windows section has no item on sizr";
    const std::size_t end = readme.find("\n- **", rules + 1);
    const std::string item = readme.substr(rules, end - rules);
    int names = 0;
    for (std::size_t open = item.find('`'); open != std::string::npos; open = item.find('`', open + 1)) {
        std::size_t close = item.find('`', open + 1);
        ASSERT_NE(close, std::string::npos) << "a ` without its end in: " << item;
        const std::string name = item.substr(open + 1, close - open - 1);
        EXPECT_NE(windows_readme.find(name), std::string::npos) << "README-windows.txt does not give " << name;
        ++names;
        open = close;
    }
    EXPECT_GE(names, 4) << "the README's item on sizr under Windows gives no wildcard rules";
}

// README.txt shows the README's batch files as they stand there, each line
// indented by two spaces: the very files that the Windows tests run in
// cmd.exe.
TEST(WindowsReadme, ShowsTheReadmesBatchFilesAsTheyStand)
{
    const std::string windows_readme = file_text(TOOLS_WINDOWS_README_PATH);
    for (const char* kind : {"batch", "batch-size", "batch-for"}) {
        const std::string example = readme_example(kind);
        ASSERT_FALSE(example.empty()) << "README.md has no ```bat block after <!-- example: " << kind << " -->";
        std::istringstream lines(example);
        std::string indented;
        for (std::string line; std::getline(lines, line);) indented += "  " + line + "\n";
        EXPECT_NE(windows_readme.find("\n\n" + indented + "\n"), std::string::npos)
            << "README-windows.txt does not show the README's " << kind << " example as it stands there";
    }
}

}  // namespace
