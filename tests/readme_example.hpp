#pragma once
// The README's runnable examples, as they stand there: the fenced block right
// after a line "<!-- example: posix -->" (a ```sh block),
// "<!-- example: batch -->" or another kind that begins "batch" (a ```bat
// block) or "<!-- example: session -->" (a ```console block: commands after
// "$ ", each followed by what it shows).

#include <fstream>
#include <string>

#include "tests/test_helpers.hpp"

// The block's lines, each ended by "\n"; empty when the marker, or a block of
// the right kind right after it, is missing.
inline std::string readme_example(const std::string& kind)
{
    const std::string marker = "<!-- example: " + kind + " -->";
    const std::string fence = kind.starts_with("batch") ? "```bat" : kind == "session" ? "```console" : "```sh";
#ifdef _WIN32
    std::ifstream readme(program_path(TOOLS_README_PATH));  // the copy beside the tests
#else
    std::ifstream readme(TOOLS_README_PATH);
#endif
    std::string line;
    while (std::getline(readme, line) && line != marker) {
    }
    if (!std::getline(readme, line) || line != fence) return "";
    std::string block;
    while (std::getline(readme, line)) {
        if (line == "```") return block;
        block += line + "\n";
    }
    return "";  // the block never ends
}
