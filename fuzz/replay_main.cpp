// A fuzz target run without libFuzzer, by any compiler on any host (a cross
// build under emulation too): over every input in the folders named, then
// over so many inputs of pseudo-random bytes, the same on every host, which
// the search targets make into periodic and random shapes. The target ends
// the run at its first finding (abort), after this has named the input.
//
//   <target>_replay [--random <count>] <folder>...

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The input in hand, named on a finding.
char input_name[512] = "";

void put_text(const char* text)
{
    for (std::size_t length = std::strlen(text); length > 0;) {
        const ssize_t put = ::write(STDERR_FILENO, text, length);
        if (put <= 0) return;
        text += put;
        length -= static_cast<std::size_t>(put);
    }
}

void name_the_input(int)
{
    put_text("replay: the finding came from ");
    put_text(input_name);
    put_text("\n");
}

void run_input(const std::vector<std::uint8_t>& input, const std::string& name)
{
    std::snprintf(input_name, sizeof input_name, "%s", name.c_str());
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGABRT, name_the_input);
    long random_count = 0;
    std::vector<std::filesystem::path> folders;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--random") == 0 && a + 1 < argc)
            random_count = std::strtol(argv[++a], nullptr, 10);
        else
            folders.emplace_back(argv[a]);
    }
    if (folders.empty() && random_count <= 0) {
        std::fprintf(stderr, "usage: %s [--random <count>] <folder>...\n", argv[0]);
        return 3;
    }
    long from_folders = 0;
    for (const std::filesystem::path& folder : folders) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const std::filesystem::path& file : files) {
            std::ifstream stream(file, std::ios::binary);
            const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(stream), {}};
            run_input(input, file.string());
            ++from_folders;
        }
    }
    // Inputs of 1 to 64 bytes: enough for every choice a target makes.
    std::mt19937 random(1);
    for (long k = 0; k < random_count; ++k) {
        std::vector<std::uint8_t> input(1 + random() % 64);
        for (std::uint8_t& byte : input) byte = static_cast<std::uint8_t>(random());
        run_input(input, "random input " + std::to_string(k));
    }
    std::printf("%ld inputs of the folders and %ld random ones: no finding\n", from_folders, random_count);
    return 0;
}
