// pach over files in memory against a plain model of the overwrite: sizes
// across the copy's blocks, positions around both ends, the file patched with
// itself under a second name, and a medium with too little room, which the
// room check sees or, as on a host that cannot tell, does not: then the
// copy meets it, and the file is put back, its bytes and time; no journal
// outlives a run.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/input_reader.hpp"
#include "patch/patch_tool.hpp"
#include "tests/memory_files.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint32_t longest_file = 200000;  // three blocks and a part

const std::string banner = "PACH in-place file patcher v1.01 XII-1993, IX-1996\r\n";
const std::string usage = "USAGE: pach <inserted file> <modified file> <position>\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InputReader input{data, size};
    std::uint32_t choices = input.byte();
    bool onto_itself = (choices & 1) != 0;
    bool short_of_room = (choices & 2) != 0;
    bool hexadecimal = (choices & 4) != 0;
    bool room_unseen = (choices & 16) != 0;

    MemoryFile modified;
    modified.bytes = varied_bytes(input.number(3) % (longest_file + 1), input.number(2));
    MemoryFile separate_inserted;
    separate_inserted.bytes = varied_bytes(input.number(3) % (longest_file + 1), input.number(2) + 7);
    MemoryFile& inserted = onto_itself ? modified : separate_inserted;
    // From -1 to one past the end, or anywhere in the number range.
    auto modified_size = static_cast<std::int64_t>(modified.bytes.size());
    std::uint32_t position_choice = input.number(4);
    std::int64_t position = (choices & 8) != 0 ? static_cast<std::int32_t>(position_choice)
                                               : static_cast<std::int64_t>(position_choice % (modified_size + 3)) - 1;
    if (short_of_room) modified.room = modified_size + input.number(3) % (longest_file + 1);
    modified.room_unseen = room_unseen;

    char position_text[16];
    if (hexadecimal && position >= 0)
        std::snprintf(position_text, sizeof position_text, "$%llX", static_cast<unsigned long long>(position));
    else
        std::snprintf(position_text, sizeof position_text, "%lld", static_cast<long long>(position));

    // The model: the bytes before the position stay, the inserted ones
    // follow, and what lies past them stays; the file never shrinks.
    const Bytes before = modified.bytes;
    const FileTime time_before = modified.time;
    const Bytes inserting = inserted.bytes;
    Bytes expected = before;
    int expected_status = 0;
    std::string expected_out = banner;
    std::string expected_err;
    std::int64_t end = position - 1 + static_cast<std::int64_t>(inserting.size());
    if (position < 1 || position > modified_size) {
        expected_status = 3;
        expected_out += usage;
    } else if (modified.room >= 0 && end > modified.room && !room_unseen) {
        expected_status = 101;
        expected_out += "Runtime error 101 at 0004:0013.\r\n";
    } else if (modified.room >= 0 && end > modified.room) {
        // The first block written whose end passes the room: from the first
        // block on at position 1, else the last block, written first.
        constexpr std::int64_t block = 64512;
        const std::int64_t count = static_cast<std::int64_t>(inserting.size());
        const std::int64_t blocks = (count + block - 1) / block;
        std::int64_t failing = blocks - 1;
        if (position == 1) {
            failing = 0;
            while (failing < blocks - 1 && (failing + 1) * block <= modified.room) ++failing;
        }
        expected_status = 101;
        expected_out += failing == blocks - 1 ? "Runtime error 101 at 0004:0009.\r\n" : "Runtime error 101 at 0004:0007.\r\n";
        expected_err = "Put back modified as it was\r\n";
    } else {
        if (end > modified_size) expected.resize(static_cast<std::size_t>(end));
        std::copy(inserting.begin(), inserting.end(), expected.begin() + (position - 1));
    }

    use_memory_files({{"inserted", &inserted}, {"modified", &modified}});
    int status = run_in_memory(run_pach, std::string("inserted modified ") + position_text);
    const bool time_kept = modified.time.seconds == time_before.seconds && modified.time.nanoseconds == time_before.nanoseconds;
    if (status != expected_status || memory_standard_output() != expected_out || memory_error_output() != expected_err ||
        modified.bytes != expected || !memory_files_made().empty() || (status != 0 && !time_kept)) {
        std::fprintf(stderr, "modified %zu bytes, inserted %zu bytes%s, position %s, room %lld: status %d, expected %d\n%s",
                     before.size(), inserting.size(), onto_itself ? " (itself)" : "", position_text,
                     static_cast<long long>(modified.room), status, expected_status,
                     (memory_standard_output() + memory_error_output()).c_str());
        std::abort();
    }
    return 0;
}
