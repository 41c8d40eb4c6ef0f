#include "tests/test_helpers.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

std::filesystem::path path_of(const std::string& name)
{
#ifdef _WIN32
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
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const Bytes& contents)
{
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

void make_read_only(const std::string& path)
{
    using std::filesystem::perms;
    std::filesystem::permissions(path_of(path), perms::owner_read | perms::group_read | perms::others_read);
}
