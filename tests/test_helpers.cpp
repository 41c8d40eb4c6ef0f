/*
 * Turns test names into host paths and back, owns temporary folders, and writes, reads and checks
 * the files that tests work on. The file functions send their names through path_of, so one UTF-8
 * spelling serves every host. write_file and read_file throw when a file cannot be written or
 * opened, which stops the test there, while zeros_then_tail answers false.
 */
#include "tests/test_helpers.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

std::filesystem::path path_of(const std::string& name)
{
#ifdef _WIN32
    // A plain char string would be read in the host's narrow encoding here; char8_t elements mark
    // the bytes as UTF-8.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
    return std::filesystem::path(name);
#endif
}

std::string name_of(const std::filesystem::path& path)
{
#ifdef _WIN32
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

TempFolder::TempFolder()
{
    // Static, so later folders in this process draw further numbers of one sequence instead of
    // seeding again.
    static std::mt19937_64 generator{std::random_device{}()};
    // Creating the folder is what claims the name.
    do path = std::filesystem::temp_directory_path() / ("tooltest-" + std::to_string(generator()));
    while (!std::filesystem::create_directory(path));
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // Make read-only test files removable again.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    // With an error code remove_all returns instead of throwing; a folder that will not go is left
    // behind.
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const Bytes& contents)
{
    // Binary mode keeps each "\n" a single byte on Windows too.
    std::ofstream file(path_of(path), std::ios::binary | std::ios::trunc);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

Bytes read_file(const std::string& path)
{
    std::ifstream file(path_of(path), std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes random_bytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

bool zeros_then_tail(const std::string& path, std::int64_t size, const Bytes& tail)
{
    std::ifstream file(path_of(path), std::ios::binary);
    Bytes block(1 << 20, '\0');
    Bytes last;  // the last bytes read, as many as the tail has
    std::int64_t zeros = 0;
    std::int64_t read = 0;
    // A short last block fails the read but still has a count. With 1 MiB and 5 bytes, the second
    // read fails with gcount 5 and is handled; the third gives 0 and ends the loop.
    while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
        const auto got = static_cast<std::size_t>(file.gcount());
        zeros += std::count(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got), '\0');
        read += static_cast<std::int64_t>(got);
        // Adds the block's end and then trims the front, so a tail split over two blocks is still
        // whole: for a tail of 4, "wxyz" and then a block "ab" leave "yzab".
        last.append(block, got - std::min(got, tail.size()), std::min(got, tail.size()));
        last.erase(0, last.size() - std::min(last.size(), tail.size()));
    }
    const auto zeros_in_tail = std::count(tail.begin(), tail.end(), '\0');
    // Zeros within the tail were counted too. For size 10 and a tail of 3 bytes with one zero, 10
    // - 3 + 1 = 8 zeros are due.
    return read == size && last == tail && zeros == size - static_cast<std::int64_t>(tail.size()) + zeros_in_tail;
}

void make_read_only(const std::string& path)
{
    using std::filesystem::perms;
    // Replaces the whole permission set, so the write bits go; ~TempFolder gives the owner's back.
    std::filesystem::permissions(path_of(path), perms::owner_read | perms::group_read | perms::others_read);
}
