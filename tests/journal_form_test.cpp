// pach's journal in its documented form on every host, so that one left on
// a disk that another machine mounts is read alike by a pach of any
// processor: each number of the header little-endian at its place, and the
// checksums the same for the same bytes whatever the host's byte order and
// word size (their values here are what every host computes, the
// big-endian s390x and the 32-bit hosts of the test command included).

#include <gtest/gtest.h>

#include <string>

#include "support/journal.hpp"

namespace {

using Bytes = std::string;

// The header's fields, each byte telling its field and its place in it.
JournalHeader sample_header()
{
    JournalHeader header{};
    header.offset = 0x0102030405060708;
    header.kept = 0x1112131415161718;
    header.end = 0x2122232425262728;
    header.original_size = 0x3132333435363738;
    header.original_time = {0x4142434445464748, 0x51525354};
    header.serial = 0x6162636465666768;
    return header;
}

TEST(JournalForm, HeaderNumbersAreLittleEndianAtTheirPlaces)
{
    JournalHeader header = sample_header();
    unsigned char bytes[journal_header_size] = {};
    encode_header(header, bytes);
    const Bytes expected = Bytes("pach journal\r\n\x1a\0", 16) + Bytes("\x02\0\0\0", 4) + Bytes("\0\xFC\0\0", 4) +
                           "\x08\x07\x06\x05\x04\x03\x02\x01" + "\x18\x17\x16\x15\x14\x13\x12\x11" +
                           "\x28\x27\x26\x25\x24\x23\x22\x21" + "\x38\x37\x36\x35\x34\x33\x32\x31" +
                           "\x48\x47\x46\x45\x44\x43\x42\x41" + "\x54\x53\x52\x51" + Bytes("\0\x02\0\0", 4) +
                           "\x68\x67\x66\x65\x64\x63\x62\x61";
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(bytes), 80), expected);
    EXPECT_EQ(decode_number(bytes + 80), header.check);
    unsigned char number[8];
    encode_number(0x0807060504030201, number);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(number), 8), "\x01\x02\x03\x04\x05\x06\x07\x08");
}

TEST(JournalForm, ChecksumsAreTheSameOnEveryHost)
{
    JournalHeader header = sample_header();
    unsigned char bytes[journal_header_size] = {};
    encode_header(header, bytes);
    // Pieces and records of each length around the checksum's steps and
    // its tail.
    Bytes block(300, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 3);
    const auto* block_bytes = reinterpret_cast<const unsigned char*>(block.data());
    Bytes table(piece_table_size, '\0');
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<char>(i * 13 + 5);
    std::uint64_t checks = 0;
    TrailerChain chain = start_trailer(header);
    for (std::size_t length : {0, 1, 7, 8, 31, 32, 33, 100, 300}) {
        checks = checks * 31 + piece_check(header, static_cast<std::int64_t>(length) * 512, block_bytes, length);
        const std::uint64_t check = record_check(header, static_cast<std::int64_t>(length), block_bytes, length,
                                                 reinterpret_cast<const unsigned char*>(table.data()));
        checks = checks * 31 + check;
        chain_record(chain, check);
    }
    unsigned char trailer[journal_trailer_size];
    encode_trailer(chain, trailer);
    EXPECT_EQ(header.check, 0x1a561aa96d08180du);
    EXPECT_EQ(checks, 0x9ed100f1a7df4740u);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(trailer), 8), "pach end");
    EXPECT_EQ(decode_number(trailer + 8), 0xe7b7acb277a62fb4u);
    // A name too long for its journal's name to hold it is named by its
    // checksum.
    JournalName journal{};
    ASSERT_TRUE(journal_name_of(("folder/" + Bytes(250, 'n')).c_str(), journal));
    EXPECT_STREQ(journal.text, "folder/.33445eaa0b536c2e.pach-journal");
}

}  // namespace
