/*
 * Runs a tool inside the test process on files held in memory, with no host file touched.
 * use_memory_files comes first: it installs the platform table and clears the open files, the
 * captured output and the read count. run_in_memory then splits the command tail, starts the tool
 * and gets control back by a long jump when the tool ends its process. Runs without a new
 * use_memory_files between them add to the same output and count.
 */
#include "tests/memory_files.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/tool_support.hpp"

namespace {

std::vector<MemoryName> known_names;

// Each open has its own position but shares the file's bytes with other opens of it. Closing
// leaves the entry in place, so handle numbers are not reused until use_memory_files clears the
// list.
struct OpenFile {
    MemoryFile* file;
    std::int64_t position;
};
// Handle n is open_files[n - first_handle]; the standard handles lie below.
constexpr PlatformHandle first_handle = 10;
std::vector<OpenFile> open_files;
std::string standard_output;
std::int64_t bytes_read = 0;

// The pointer holds only until the next open, which may move the vector's storage. Handle 11 gives
// index 1; a standard handle gives null.
OpenFile* open_file_of(PlatformHandle handle)
{
    auto index = static_cast<std::size_t>(handle - first_handle);
    return handle >= first_handle && index < open_files.size() ? &open_files[index] : nullptr;
}

// The command tail split into words as a POSIX shell would, at blanks.
std::vector<std::string> argument_texts;
std::vector<const char*> argument_words;
std::jmp_buf tool_end;
bool tool_running = false;
int end_status = 0;

// The entries are matched to the members of Platform by position alone, so their order must follow
// its declaration.
const Platform memory_platform = {
    [](int, char**) { return ArgumentWords{static_cast<int>(argument_words.size()), argument_words.data()}; },
    host_platform.shown_form,
    [](const char* name, AccessMode, PlatformHandle* handle) {
        // The first entry with the name wins, and the access mode is ignored.
        for (const MemoryName& known : known_names) {
            if (std::strcmp(known.name, name) != 0) continue;
            open_files.push_back({known.file, 0});
            *handle = first_handle + static_cast<PlatformHandle>(open_files.size() - 1);
            return 0;
        }
        return error_code::file_not_found;
    },
    [](PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got) {
        *got = 0;
        OpenFile* open = open_file_of(handle);
        if (open == nullptr) return error_code::invalid_handle;
        auto size = static_cast<std::int64_t>(open->file->bytes.size());
        // At or past the end the read succeeds with *got at 0. With 10 bytes, position 8 and count
        // 4, it delivers 2.
        if (open->position < size) {
            *got = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size - open->position));
            std::memcpy(buffer, open->file->bytes.data() + open->position, *got);
            open->position += static_cast<std::int64_t>(*got);
            bytes_read += static_cast<std::int64_t>(*got);
        }
        return 0;
    },
    [](PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put) {
        *put = count;
        if (handle == standard_output_handle) standard_output.append(static_cast<const char*>(buffer), count);
        if (handle == standard_output_handle || handle == standard_error_handle) return 0;
        OpenFile* open = open_file_of(handle);
        if (open == nullptr) return error_code::invalid_handle;
        std::vector<unsigned char>& bytes = open->file->bytes;
        std::int64_t end = open->position + static_cast<std::int64_t>(count);
        // A negative room means no limit. At position 8 with room 10, a write of 5 stores 2 bytes
        // and returns short_write; the max keeps *put from going negative when the position is
        // already past the room.
        if (open->file->room >= 0 && end > open->file->room) end = std::max(open->position, open->file->room);
        *put = static_cast<std::size_t>(end - open->position);
        // Growing comes before the copy because it may move the bytes; a gap left by a seek past
        // the end is filled with zeros.
        if (end > static_cast<std::int64_t>(bytes.size())) bytes.resize(static_cast<std::size_t>(end));
        std::memcpy(bytes.data() + open->position, buffer, *put);
        open->position = end;
        return *put < count ? error_code::short_write : 0;
    },
    [](PlatformHandle handle) { return open_file_of(handle) != nullptr ? 0 : error_code::invalid_handle; },
    [](PlatformHandle handle, std::int64_t position) {
        OpenFile* open = open_file_of(handle);
        if (open == nullptr || position < 0) return error_code::invalid_handle;
        open->position = position;
        return 0;
    },
    [](PlatformHandle handle, const char*, std::int64_t offset, std::int64_t length) {
        OpenFile* open = open_file_of(handle);
        if (open == nullptr) return error_code::invalid_handle;
        // Only checks the room; the file does not grow here.
        return open->file->room >= 0 && offset + length > open->file->room ? error_code::short_write : 0;
    },
    [](PlatformHandle handle) {
        OpenFile* open = open_file_of(handle);
        return open == nullptr ? std::int64_t{-1} : static_cast<std::int64_t>(open->file->bytes.size());
    },
    [](PlatformHandle handle) { return open_file_of(handle) != nullptr || handle < first_handle ? 0 : error_code::invalid_handle; },
    [](PlatformHandle) { return false; },
    [](PlatformHandle first, PlatformHandle second) {
        // Two names given the same MemoryFile count as one file, as hard links do.
        OpenFile* one = open_file_of(first);
        OpenFile* other = open_file_of(second);
        return one != nullptr && other != nullptr && one->file == other->file;
    },
    [](const char*, std::int64_t*) { return error_code::no_more_files; },
    [](const char*) { return false; },
    [](std::size_t size) { return std::malloc(size); },
    [](void (*)()) {},
    [](int status) {
        // Outside a run, tool_end has no live frame to jump to, so the process stops with the
        // output so far.
        if (!tool_running) {
            std::fprintf(stderr, "the tool ended with status %d: %s\n", status, standard_output.c_str());
            std::abort();
        }
        end_status = status;
        std::longjmp(tool_end, 1);
    },
};

}  // namespace

void use_memory_files(std::vector<MemoryName> names)
{
    known_names = std::move(names);
    open_files.clear();
    standard_output.clear();
    bytes_read = 0;
    platform = memory_platform;
}

// Refers to the live buffer: copy it if it is needed after the next use_memory_files.
const std::string& memory_standard_output() { return standard_output; }

std::int64_t memory_bytes_read() { return bytes_read; }

int run_in_memory(void (*routine)(), const std::string& tail)
{
    argument_texts.clear();
    // Only spaces separate words, and quotes have no effect. " a  bc" gives "a" and "bc"; an empty
    // or blank tail gives none.
    for (std::size_t at = tail.find_first_not_of(' '); at != std::string::npos;) {
        std::size_t end = std::min(tail.find(' ', at), tail.size());
        argument_texts.push_back(tail.substr(at, end - at));
        at = tail.find_first_not_of(' ', end);
    }
    argument_words.clear();
    // Pointers are taken only once all the texts are stored, since a growing vector can move short
    // strings and leave earlier pointers dangling.
    for (const std::string& text : argument_texts) argument_words.push_back(text.c_str());
    char program_name[] = "tool";
    // Holds just the program name; the words reach the tool through the table's first entry, which
    // ignores argc and argv.
    char* argv[] = {program_name, nullptr};
    tool_running = true;
    // The routine's frames hold nothing to destroy: leaving them by a jump
    // from the platform's end of the process is safe.
    if (setjmp(tool_end) == 0) run_tool(1, argv, routine);
    tool_running = false;
    return end_status;
}
