// The three tools on sparse files whose sizes stand at each edge that a
// size or position of 32 bits would break: 2 GiB (a signed count turns
// negative) and 4 GiB (an unsigned one wraps round to 0), a byte below, at
// and a byte past each, on every host: on a 32-bit one too, where the host's
// calls take such offsets only through their 64-bit forms.

#include <fstream>

#include "tests/tool_fixtures.hpp"

namespace {

Bytes bytes_at(const std::string& path, std::int64_t offset, std::size_t count)
{
    std::ifstream file(path_of(path), std::ios::binary);
    file.seekg(offset);
    Bytes bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

TEST(LargeFiles, EachToolAtTheEdgesOfTwoAndFourGibibytes)
{
    constexpr std::int64_t two = std::int64_t{1} << 31;
    constexpr std::int64_t four = std::int64_t{1} << 32;
    TempFolder folder;
    const std::string big = folder.file("big.img");
    write_file(folder.file("mark.bin"), "MARK1234");
    write_file(folder.file("patch.bin"), "PATCH!");
    write_file(folder.file("seam.bin"), "3PATCH!");
    auto run = [&](const char* program, const std::vector<std::string>& arguments) {
        return run_program_in(folder, program, arguments);
    };
    auto ploc_from = [&](std::int64_t start, const char* pattern = "mark.bin") {
        return run(PLOC_PROGRAM, {pattern, "big.img", std::to_string(start)});
    };
    for (const std::int64_t size : {two - 1, two, two + 1, four - 1, four, four + 1}) {
        SCOPED_TRACE("a file of " + std::to_string(size) + " bytes");
        // The mark in the last 8 bytes, at position size - 7.
        if (!write_sparse_file(big, size, size - 8, "MARK1234")) GTEST_SKIP() << "no sparse files here";
        const std::string size_line = "SET SIZR=" + std::to_string(size) + crlf;
        expect_run(run(SIZR_PROGRAM, {"big.img"}), size_line, sizr_banner, 0);
        expect_run(run(SIZR_PROGRAM, {"b?g.*"}), size_line, sizr_banner, 0);

        const std::string mark_line = "SET PLOC=" + std::to_string(size - 7) + crlf;
        expect_run(ploc_from(size - 70000), mark_line, ploc_banner, 0);
        expect_run(ploc_from(size - 7), mark_line, ploc_banner, 0);
        expect_run(ploc_from(size - 6), "SET PLOC=0\r\n", ploc_banner, 0);
        expect_run(ploc_from(size + 1), "SET PLOC=0\r\n", ploc_banner, 0);

        // The last position takes a patch that grows the file past the
        // edge; one past it is refused, the file untouched.
        expect_run(run(PACH_PROGRAM, {"patch.bin", "big.img", std::to_string(size + 1)}), pach_banner + pach_usage,
                   "", 3);
        expect_run(run(SIZR_PROGRAM, {"big.img"}), size_line, sizr_banner, 0);
        expect_run(run(PACH_PROGRAM, {"patch.bin", "big.img", std::to_string(size)}), pach_banner, "", 0);
        EXPECT_EQ(bytes_at(big, size - 8, 20), "MARK123PATCH!");
        expect_run(run(SIZR_PROGRAM, {"big.img"}), "SET SIZR=" + std::to_string(size + 5) + crlf, sizr_banner, 0);
        expect_run(ploc_from(size - 70000, "seam.bin"), "SET PLOC=" + std::to_string(size - 1) + crlf, ploc_banner, 0);
    }
}

// A pattern of exactly 4 GiB, compared from its first byte to its last: on
// a 32-bit host a count of the bytes left narrowed to 32 bits would be none,
// and the compare would never end.
TEST(LargeFiles, APatternOfFourGibibytesIsComparedToItsEnd)
{
    constexpr std::int64_t four = std::int64_t{1} << 32;
    TempFolder folder;
    if (!write_sparse_file(folder.file("pattern.img"), four, 0, "") ||
        !write_sparse_file(folder.file("looked.img"), four + 3, 0, ""))
        GTEST_SKIP() << "no sparse files here";
    expect_run(run_program_in(folder, PLOC_PROGRAM, {"pattern.img", "looked.img"}), "SET PLOC=1\r\n", ploc_banner, 0);
}

}  // namespace
