// sizr's wildcard matcher against a plain recursive one: the input is the
// pattern, a NUL, then the name.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/wildcards.hpp"

namespace {

constexpr std::size_t longest = 200;

// Whether name[n..] matches pattern[p..], remembered so that runs of '*'
// stay cheap: 0 unknown, 1 no, 2 yes.
unsigned char known[longest + 1][longest + 1];

bool plain_match(const std::string& name, std::size_t n, const std::string& pattern, std::size_t p)
{
    unsigned char& answer = known[n][p];
    if (answer == 0) {
        bool matches;
        if (p == pattern.size())
            matches = n == name.size();
        else if (pattern[p] == '*')
            matches = plain_match(name, n, pattern, p + 1) || (n < name.size() && plain_match(name, n + 1, pattern, p));
        else
            matches = n < name.size() && (pattern[p] == '?' || pattern[p] == name[n]) &&
                      plain_match(name, n + 1, pattern, p + 1);
        answer = matches ? 2 : 1;
    }
    return answer == 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\0');
    std::string pattern = input.substr(0, split);
    // A name from the folder holds no NUL: it ends at the next one.
    std::string name = split == std::string::npos ? "" : input.substr(split + 1);
    name = name.substr(0, name.find('\0'));
    if (pattern.size() > longest || name.size() > longest) return 0;
    std::memset(known, 0, sizeof known);
    if (matches_wildcards(name.c_str(), pattern.c_str()) != plain_match(name, 0, pattern, 0)) std::abort();
    return 0;
}
