// pach's rollback journal: its name beside the file, its form and its
// checksums, and the check of a journal found on the disk (journal.hpp
// tells the form).

#include "support/journal.hpp"

#include <bit>
#include <cstring>
#include <string_view>

namespace {

constexpr unsigned char journal_mark[16] = {'p', 'a', 'c', 'h', ' ', 'j', 'o', 'u',
                                            'r', 'n', 'a', 'l', '\r', '\n', 0x1A, 0};
constexpr unsigned char trailer_mark[8] = {'p', 'a', 'c', 'h', ' ', 'e', 'n', 'd'};
constexpr std::uint32_t form_version = 2;
constexpr std::string_view journal_suffix = ".pach-journal";
constexpr std::size_t longest_entry = 255;

constexpr std::uint64_t mix_one = 0x9E3779B97F4A7C15;
constexpr std::uint64_t mix_two = 0xBF58476D1CE4E5B9;
constexpr std::uint64_t mix_three = 0x94D049BB133111EB;

std::uint64_t rotate(std::uint64_t value, int bits) { return std::rotl(value, bits); }

std::uint64_t load_word(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

std::uint64_t lane_step(std::uint64_t lane, std::uint64_t word) { return rotate(lane + word * mix_one, 31) * mix_two; }

std::uint64_t spread(std::uint64_t value)
{
    value ^= value >> 30;
    value *= mix_two;
    value ^= value >> 27;
    value *= mix_three;
    return value ^ (value >> 31);
}

void put_number(std::uint64_t value, unsigned char* bytes, int count)
{
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t get_number(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The pieces that a journal is read in to be checked: a quarter block, a
// multiple of 32 bytes.
unsigned char piece[journal_block / 4];

// Reads count bytes from the journal's place on; false on a failure, which
// stays recorded.
bool read_at(ByteFile& journal, std::int64_t place, unsigned char* bytes, std::size_t count)
{
    seek_file(journal, place);
    read_exact(journal, bytes, count);
    return recorded_failure() == 0;
}

std::uint64_t record_seed(const JournalHeader& header, std::int64_t index)
{
    return header.check ^ static_cast<std::uint64_t>(index + 1) * mix_one;
}

// The journal's first bytes are pach's mark, or what a file that pach had
// only begun to write may show: nothing, the mark's first bytes, zeros.
bool begins_as_pach_wrote(const unsigned char* bytes, std::size_t count)
{
    const std::size_t marked = count < sizeof journal_mark ? count : sizeof journal_mark;
    if (std::memcmp(bytes, journal_mark, marked) == 0) return true;
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

bool decode_header(const unsigned char* bytes, JournalHeader& header)
{
    if (std::memcmp(bytes, journal_mark, sizeof journal_mark) != 0) return false;
    header.offset = static_cast<std::int64_t>(get_number(bytes + 24, 8));
    header.kept = static_cast<std::int64_t>(get_number(bytes + 32, 8));
    header.end = static_cast<std::int64_t>(get_number(bytes + 40, 8));
    header.original_size = static_cast<std::int64_t>(get_number(bytes + 48, 8));
    header.original_time.seconds = static_cast<std::int64_t>(get_number(bytes + 56, 8));
    header.original_time.nanoseconds = static_cast<std::int32_t>(get_number(bytes + 64, 4));
    header.serial = get_number(bytes + 72, 8);
    header.check = get_number(bytes + 80, 8);
    // The fields must tell one patch of one file: the kept bytes are those
    // of the stretch that the file held before it.
    return get_number(bytes + 20, 4) == journal_block && get_number(bytes + 68, 4) == piece_grid &&
           header.check == checksum_of(0, bytes, 80) && header.offset >= 0 && header.kept > 0 &&
           header.end > header.offset && header.end - header.offset < INT64_MAX / 2 &&
           header.original_size > header.offset &&
           header.kept == (header.end < header.original_size ? header.end : header.original_size) - header.offset &&
           header.original_time.nanoseconds >= 0 && header.original_time.nanoseconds < 1000000000;
}

// The table's slots past the record's last piece are zero.
bool table_is_pachs(const JournalHeader& header, std::int64_t index, const unsigned char* table)
{
    Piece pieces[pieces_per_record];
    for (std::size_t at = record_pieces(header, index, pieces) * 8; at < piece_table_size; ++at)
        if (table[at] != 0) return false;
    return true;
}

// Reads record index from its place on, the kept bytes into kept or, where
// that is null, a piece at a time; its checksum where it holds, else none.
bool record_holds(ByteFile& journal, const JournalHeader& header, std::int64_t index, unsigned char* kept,
                  unsigned char* table, std::uint64_t& check)
{
    const std::int64_t count = kept_in_record(header, index);
    Checksum checksum = start_checksum(record_seed(header, index));
    seek_file(journal, record_place(header, index));
    if (kept != nullptr) {
        read_exact(journal, kept, static_cast<std::size_t>(count));
        add_to_checksum(checksum, kept, static_cast<std::size_t>(count));
    }
    for (std::int64_t done = 0; kept == nullptr && done < count && recorded_failure() == 0;) {
        const auto now = static_cast<std::size_t>(count - done < std::int64_t{sizeof piece} ? count - done : sizeof piece);
        read_exact(journal, piece, now);
        add_to_checksum(checksum, piece, now);
        done += static_cast<std::int64_t>(now);
    }
    unsigned char stored[record_check_size];
    read_exact(journal, table, piece_table_size);
    read_exact(journal, stored, sizeof stored);
    check = checksum_of(checksum_value(checksum), table, piece_table_size);
    return recorded_failure() == 0 && decode_number(stored) == check && table_is_pachs(header, index, table);
}

// Every record and its checksum, and the trailer, as the header says.
bool records_and_trailer_hold(ByteFile& journal, const JournalHeader& header)
{
    TrailerChain chain = start_trailer(header);
    unsigned char table[piece_table_size];
    for (std::int64_t index = 0; index < journal_records(header); ++index) {
        std::uint64_t check = 0;
        if (!record_holds(journal, header, index, nullptr, table, check)) return false;
        chain_record(chain, check);
    }
    unsigned char trailer[journal_trailer_size];
    unsigned char expected[journal_trailer_size];
    encode_trailer(chain, expected);
    read_exact(journal, trailer, sizeof trailer);
    return recorded_failure() == 0 && std::memcmp(trailer, expected, sizeof trailer) == 0;
}

}  // namespace

Checksum start_checksum(std::uint64_t seed)
{
    return {{seed + mix_one + mix_two, seed + mix_two, seed, seed - mix_one}, 0, {}, 0};
}

void add_to_checksum(Checksum& checksum, const unsigned char* bytes, std::size_t count)
{
    std::uint64_t lane0 = checksum.lanes[0];
    std::uint64_t lane1 = checksum.lanes[1];
    std::uint64_t lane2 = checksum.lanes[2];
    std::uint64_t lane3 = checksum.lanes[3];
    std::size_t at = 0;
    for (; at + 32 <= count; at += 32) {
        lane0 = lane_step(lane0, load_word(bytes + at));
        lane1 = lane_step(lane1, load_word(bytes + at + 8));
        lane2 = lane_step(lane2, load_word(bytes + at + 16));
        lane3 = lane_step(lane3, load_word(bytes + at + 24));
    }
    checksum.lanes[0] = lane0;
    checksum.lanes[1] = lane1;
    checksum.lanes[2] = lane2;
    checksum.lanes[3] = lane3;
    checksum.length += count;
    checksum.tail_count = count - at;
    std::memcpy(checksum.tail, bytes + at, checksum.tail_count);
}

std::uint64_t checksum_value(const Checksum& checksum)
{
    std::uint64_t value = checksum.length * mix_three;
    for (int lane = 0; lane < 4; ++lane) value = rotate(value ^ spread(checksum.lanes[lane]), 27) * mix_one + mix_two;
    std::size_t at = 0;
    for (; at + 8 <= checksum.tail_count; at += 8) value = rotate(value ^ lane_step(0, load_word(checksum.tail + at)), 27) * mix_one;
    for (; at < checksum.tail_count; ++at) value = rotate(value ^ (checksum.tail[at] * mix_three), 11) * mix_one;
    return spread(value);
}

std::uint64_t checksum_of(std::uint64_t seed, const unsigned char* bytes, std::size_t count)
{
    Checksum checksum = start_checksum(seed);
    add_to_checksum(checksum, bytes, count);
    return checksum_value(checksum);
}

bool journal_name_of(const char* file_name, JournalName& journal)
{
    std::size_t entry_at = 0;
    if (platform.file_place(file_name, journal.text, sizeof journal.text, &entry_at) != 0) return false;
    char* entry = journal.text + entry_at;
    const std::size_t entry_length = std::strlen(entry);
    if (entry_length == 0) return false;
    const bool plain = 1 + entry_length + journal_suffix.size() <= longest_entry;
    std::size_t length = plain ? 1 + entry_length : 17;
    if (entry_at + length + journal_suffix.size() >= sizeof journal.text) return false;
    if (plain) {
        std::memmove(entry + 1, entry, entry_length);
    } else {
        std::uint64_t name_check = checksum_of(0, reinterpret_cast<const unsigned char*>(entry), entry_length);
        for (int digit = 16; digit >= 1; --digit, name_check >>= 4) entry[digit] = "0123456789abcdef"[name_check & 0xF];
    }
    entry[0] = '.';
    std::memcpy(entry + length, journal_suffix.data(), journal_suffix.size());
    entry[length + journal_suffix.size()] = '\0';
    return true;
}

JournalHeader journal_header_of(std::int64_t offset, std::int64_t end, std::int64_t size, FileTime time,
                                std::uint64_t serial)
{
    return {offset, (end < size ? end : size) - offset, end, size, time, serial, 0};
}

std::int64_t journal_records(const JournalHeader& header)
{
    return (header.end - header.offset - 1) / journal_block + 1;
}

std::int64_t kept_in_record(const JournalHeader& header, std::int64_t index)
{
    const std::int64_t rest = header.kept - index * journal_block;
    return rest <= 0 ? 0 : rest < journal_block ? rest : journal_block;
}

std::int64_t record_place(const JournalHeader& header, std::int64_t index)
{
    const std::int64_t kept_before = index * journal_block < header.kept ? index * journal_block : header.kept;
    return static_cast<std::int64_t>(journal_header_size) + kept_before +
           index * static_cast<std::int64_t>(piece_table_size + record_check_size);
}

std::int64_t journal_length(const JournalHeader& header)
{
    return record_place(header, journal_records(header)) + static_cast<std::int64_t>(journal_trailer_size);
}

std::size_t record_pieces(const JournalHeader& header, std::int64_t index, Piece* pieces)
{
    const std::int64_t first = header.offset + index * journal_block;
    const std::int64_t last = header.end - first < journal_block ? header.end : first + journal_block;
    std::size_t count = 0;
    for (std::int64_t at = first; at < last; ++count) {
        std::int64_t next = (at / piece_grid + 1) * piece_grid;
        if (next > last) next = last;
        if (header.original_size > at && header.original_size < next) next = header.original_size;
        pieces[count] = {at, next};
        at = next;
    }
    return count;
}

void encode_number(std::uint64_t value, unsigned char* bytes) { put_number(value, bytes, 8); }

std::uint64_t decode_number(const unsigned char* bytes) { return get_number(bytes, 8); }

void encode_header(JournalHeader& header, unsigned char* bytes)
{
    std::memcpy(bytes, journal_mark, sizeof journal_mark);
    put_number(form_version, bytes + 16, 4);
    put_number(journal_block, bytes + 20, 4);
    put_number(static_cast<std::uint64_t>(header.offset), bytes + 24, 8);
    put_number(static_cast<std::uint64_t>(header.kept), bytes + 32, 8);
    put_number(static_cast<std::uint64_t>(header.end), bytes + 40, 8);
    put_number(static_cast<std::uint64_t>(header.original_size), bytes + 48, 8);
    put_number(static_cast<std::uint64_t>(header.original_time.seconds), bytes + 56, 8);
    put_number(static_cast<std::uint64_t>(header.original_time.nanoseconds), bytes + 64, 4);
    put_number(piece_grid, bytes + 68, 4);
    put_number(header.serial, bytes + 72, 8);
    header.check = checksum_of(0, bytes, 80);
    put_number(header.check, bytes + 80, 8);
}

std::uint64_t piece_check(const JournalHeader& header, std::int64_t start, const unsigned char* bytes, std::size_t count)
{
    return checksum_of(spread(header.check ^ static_cast<std::uint64_t>(start + 1) * mix_three), bytes, count);
}

std::uint64_t record_check(const JournalHeader& header, std::int64_t index, const unsigned char* kept,
                           std::size_t kept_count, const unsigned char* table)
{
    return checksum_of(checksum_of(record_seed(header, index), kept, kept_count), table, piece_table_size);
}

TrailerChain start_trailer(const JournalHeader& header) { return {spread(header.check ^ mix_three)}; }

void chain_record(TrailerChain& chain, std::uint64_t check) { chain.value = spread(rotate(chain.value, 17) ^ check); }

void encode_trailer(const TrailerChain& chain, unsigned char* bytes)
{
    std::memcpy(bytes, trailer_mark, sizeof trailer_mark);
    put_number(chain.value, bytes + 8, 8);
}

JournalState check_journal(ByteFile& journal, JournalHeader& header)
{
    const std::int64_t length = file_size(journal);
    unsigned char first[journal_header_size];
    const auto got = static_cast<std::size_t>(length < std::int64_t{sizeof first} ? length : std::int64_t{sizeof first});
    if (recorded_failure() != 0 || !read_at(journal, 0, first, got)) return JournalState::unreadable;
    // A form that this pach does not know stays for the pach that wrote it.
    if (!begins_as_pach_wrote(first, got) || (got >= 20 && std::memcmp(first, journal_mark, 16) == 0 &&
                                              get_number(first + 16, 4) != form_version))
        return JournalState::foreign;
    if (got < sizeof first || !decode_header(first, header) || length != journal_length(header))
        return JournalState::torn;
    if (!records_and_trailer_hold(journal, header))
        return recorded_failure() != 0 ? JournalState::unreadable : JournalState::torn;
    return JournalState::whole;
}

bool read_record(ByteFile& journal, const JournalHeader& header, std::int64_t index, unsigned char* kept,
                 unsigned char* table)
{
    std::uint64_t check = 0;
    return record_holds(journal, header, index, kept, table, check);
}

int open_journal(ByteFile& journal, const char* name)
{
    journal.name = name;
    const int code = platform.open_existing(name, AccessMode::read_only, &journal.handle);
    journal.is_open = code == 0;
    return code;
}

bool is_mid_patch(const char* name)
{
    JournalName journal_name;
    if (!journal_name_of(name, journal_name)) return false;
    ByteFile journal;
    const int code = open_journal(journal, journal_name.text);
    if (code == error_code::file_not_found || code == error_code::path_not_found) return false;
    if (code != 0) return true;  // a journal that cannot be read may hold a half patch's old bytes
    JournalHeader header{};
    const JournalState state = check_journal(journal, header);
    close_file(journal);
    take_recorded_failure();
    return state == JournalState::whole || state == JournalState::unreadable;
}
