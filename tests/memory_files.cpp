/*
 * Implements the platform table over byte vectors, with all state in globals of this unit.
 * use_memory_files installs the table and resets that state, so it comes before any open or run.
 * From then on a name leads through known_names to a MemoryFile, and a handle leads through
 * open_files to that file and a position. run_in_memory splits the arguments, starts the tool and
 * gets control back when the table's terminate jumps out of it. The memory_ functions then report
 * what the run left behind.
 */
#include "tests/memory_files.hpp"

#include <algorithm>
#include <csetjmp>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/tool_support.hpp"

namespace {

// Holds bare pointers: the caller's names and files must outlive their use here.
std::vector<MemoryName> known_names;
// The files that the tool made, and their names, which known_names points into.
std::deque<MemoryFile> made_files;
// A deque, because emplace_back leaves its elements where they are. In a vector, growth would move
// the strings and leave the c_str() pointers in known_names dangling.
std::deque<std::string> made_names;
// Every change moves the memory files' clock on.
std::int64_t clock_seconds = 2000000000;

// One entry for each open, so two handles on one file share its bytes but keep separate positions.
struct OpenFile {
    MemoryFile* file;
    std::int64_t position;
};
// Handle n is open_files[n - first_handle]; the standard handles lie below.
constexpr PlatformHandle first_handle = 10;
// Entries are only appended until the next use_memory_files. An append may move them, so a pointer
// from open_file_of does not outlast the next open.
std::vector<OpenFile> open_files;
std::string standard_output;
std::string error_output;
std::int64_t bytes_read = 0;

// Compares the text exactly, without resolving paths: "./a" and "a" are different names.
MemoryName* known_name(const char* name)
{
    for (MemoryName& known : known_names)
        if (std::strcmp(known.name, name) == 0) return &known;
    return nullptr;
}

// Counts up before storing, so two changes never get the same time, and the first one gets
// 2000000001.
void changed(MemoryFile& file) { file.time = {++clock_seconds, 0}; }

// Gives null for standard handles and for numbers not handed out. With three entries, handle 12 is
// index 2 and valid, while 13 is refused. A handle below 10 wraps to a huge index, but the first
// comparison already rejects it.
OpenFile* open_file_of(PlatformHandle handle)
{
    auto index = static_cast<std::size_t>(handle - first_handle);
    return handle >= first_handle && index < open_files.size() ? &open_files[index] : nullptr;
}

// The command tail split into words as a POSIX shell would, at blanks.
std::vector<std::string> argument_texts;
std::vector<const char*> argument_words;
// Usable only while run_in_memory's frame is live, which tool_running tracks.
std::jmp_buf tool_end;
bool tool_running = false;
int end_status = 0;

const Platform memory_platform = {
    .arguments = [](int, char**) { return ArgumentWords{static_cast<int>(argument_words.size()), argument_words.data()}; },
    .shown_form = host_platform.shown_form,
    .open_existing =
        [](const char* name, AccessMode, PlatformHandle* handle) {
            MemoryName* known = known_name(name);
            if (known == nullptr) return error_code::file_not_found;
            open_files.push_back({known->file, 0});
            *handle = first_handle + static_cast<PlatformHandle>(open_files.size() - 1);
            return 0;
        },
    .read =
        [](PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got) {
            *got = 0;
            OpenFile* open = open_file_of(handle);
            if (open == nullptr) return error_code::invalid_handle;
            auto size = static_cast<std::int64_t>(open->file->bytes.size());
            // At or past the end nothing is copied, and the call still succeeds with *got at 0:
            // the end of a file is no error here.
            if (open->position < size) {
                *got = static_cast<std::size_t>(
                    std::min<std::int64_t>(static_cast<std::int64_t>(count), size - open->position));
                std::memcpy(buffer, open->file->bytes.data() + open->position, *got);
                open->position += static_cast<std::int64_t>(*got);
                bytes_read += static_cast<std::int64_t>(*got);
            }
            return 0;
        },
    .write =
        [](PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put) {
            *put = count;
            if (handle == standard_output_handle) standard_output.append(static_cast<const char*>(buffer), count);
            if (handle == standard_error_handle) error_output.append(static_cast<const char*>(buffer), count);
            if (handle == standard_output_handle || handle == standard_error_handle) return 0;
            OpenFile* open = open_file_of(handle);
            if (open == nullptr) return error_code::invalid_handle;
            std::vector<unsigned char>& bytes = open->file->bytes;
            std::int64_t end = open->position + static_cast<std::int64_t>(count);
            // Cuts the write at the room left. With room 10, position 8 and 5 bytes, end drops
            // from 13 to 10, so 2 bytes are put and the result is short_write. The max keeps the
            // count from going negative when the position already lies past the room.
            if (open->file->room >= 0 && end > open->file->room) end = std::max(open->position, open->file->room);
            *put = static_cast<std::size_t>(end - open->position);
            // Growing fills with zeros, so a gap left by a seek past the end reads as zeros.
            if (end > static_cast<std::int64_t>(bytes.size())) bytes.resize(static_cast<std::size_t>(end));
            std::memcpy(bytes.data() + open->position, buffer, *put);
            open->position = end;
            changed(*open->file);
            return *put < count ? error_code::short_write : 0;
        },
    .flush = [](PlatformHandle handle) { return open_file_of(handle) != nullptr ? 0 : error_code::invalid_handle; },
    .begin_flush = [](PlatformHandle, std::int64_t, std::int64_t) { return 0; },
    .seek =
        [](PlatformHandle handle, std::int64_t position) {
            OpenFile* open = open_file_of(handle);
            if (open == nullptr || position < 0) return error_code::invalid_handle;
            open->position = position;
            return 0;
        },
    .reserve =
        [](PlatformHandle handle, const char*, std::int64_t offset, std::int64_t length, std::int64_t) {
            OpenFile* open = open_file_of(handle);
            if (open == nullptr) return error_code::invalid_handle;
            const MemoryFile& file = *open->file;
            // A stretch ending exactly at the room still fits. With room_unseen set the
            // reservation succeeds, and the shortage shows up in write instead.
            return file.room >= 0 && !file.room_unseen && offset + length > file.room ? error_code::short_write : 0;
        },
    .size =
        [](PlatformHandle handle) {
            OpenFile* open = open_file_of(handle);
            return open == nullptr ? std::int64_t{-1} : static_cast<std::int64_t>(open->file->bytes.size());
        },
    .close =
        [](PlatformHandle handle) {
            // The entry stays in open_files, since removing it would shift the meaning of the
            // later handles.
            return open_file_of(handle) != nullptr || handle < first_handle ? 0 : error_code::invalid_handle;
        },
    .is_device = [](PlatformHandle) { return false; },
    .find_first = [](const char*, std::int64_t*, char*, std::size_t) { return error_code::no_more_files; },
    .asks_for_usage = [](const char*) { return false; },
    .allocate = [](std::size_t size) { return std::malloc(size); },
    .file_place =
        [](const char* name, char* place, std::size_t capacity, std::size_t* entry_at) {
            const std::size_t length = std::strlen(name);
            // Equal lengths are refused too, because the terminating NUL needs a place.
            if (length >= capacity) return error_code::path_not_found;
            std::memcpy(place, name, length + 1);
            // The entry starts after the last slash: "dir/a" gives 4, and a name without a slash
            // gives 0.
            const char* slash = std::strrchr(place, '/');
            *entry_at = slash == nullptr ? 0 : static_cast<std::size_t>(slash + 1 - place);
            return 0;
        },
    .create_new =
        [](const char* name, PlatformHandle, PlatformHandle* handle) {
            if (known_name(name) != nullptr) return error_code::file_exists;
            made_files.emplace_back();
            made_names.emplace_back(name);
            // The name and the file must already be in their deques, as this entry points at both.
            known_names.push_back({made_names.back().c_str(), &made_files.back()});
            open_files.push_back({&made_files.back(), 0});
            *handle = first_handle + static_cast<PlatformHandle>(open_files.size() - 1);
            return 0;
        },
    .remove =
        [](const char* name) {
            auto known = std::find_if(known_names.begin(), known_names.end(),
                                      [&](const MemoryName& entry) { return std::strcmp(entry.name, name) == 0; });
            if (known == known_names.end()) return error_code::file_not_found;
            // Only the name goes. The bytes stay in made_files, so handles still open on the file
            // keep working, as after a POSIX unlink.
            known_names.erase(known);
            return 0;
        },
    .flush_folder = [](const char*) { return 0; },
    .lasts_as_long = [](const char*, PlatformHandle) { return true; },
    .lock = [](PlatformHandle handle, LockKind) { return open_file_of(handle) != nullptr ? 0 : error_code::invalid_handle; },
    .same_file =
        [](PlatformHandle one, PlatformHandle other) {
            return open_file_of(one) != nullptr && open_file_of(other) != nullptr &&
                   open_file_of(one)->file == open_file_of(other)->file;
        },
    .modification_time =
        [](PlatformHandle handle, FileTime* time) {
            OpenFile* open = open_file_of(handle);
            if (open == nullptr) return error_code::invalid_handle;
            *time = open->file->time;
            return 0;
        },
    .set_modification_time =
        [](PlatformHandle handle, FileTime time) {
            OpenFile* open = open_file_of(handle);
            if (open == nullptr) return error_code::invalid_handle;
            // Stores the time as given, without moving the clock on, so a tool can restore an
            // earlier time.
            open->file->time = time;
            return 0;
        },
    .set_size =
        [](PlatformHandle handle, std::int64_t size) {
            OpenFile* open = open_file_of(handle);
            if (open == nullptr || size < 0) return error_code::invalid_handle;
            open->file->bytes.resize(static_cast<std::size_t>(size));
            changed(*open->file);
            return 0;
        },
    .install_handlers = [](void (*)()) {},
    .terminate =
        [](int status) {
            // Outside a run there is no live setjmp frame to jump to, so the output so far is
            // printed and the process aborts.
            if (!tool_running) {
                std::fprintf(stderr, "the tool ended with status %d: %s\n", status, standard_output.c_str());
                std::abort();
            }
            end_status = status;
            std::longjmp(tool_end, 1);
        },
};

}  // namespace

// The caller's files keep their bytes and times; files made by an earlier tool are destroyed. The
// clock is not reset, so times go on rising across calls.
void use_memory_files(std::vector<MemoryName> names)
{
    known_names = std::move(names);
    open_files.clear();
    made_files.clear();
    made_names.clear();
    standard_output.clear();
    error_output.clear();
    bytes_read = 0;
    platform = memory_platform;
}

const std::string& memory_standard_output() { return standard_output; }

const std::string& memory_error_output() { return error_output; }

std::vector<std::string> memory_files_made()
{
    std::vector<std::string> names;
    // Compares addresses, not text: a caller's file of the same name is not counted, and a name
    // made, removed and made again is listed once.
    for (const MemoryName& known : known_names)
        for (const std::string& made : made_names)
            if (known.name == made.c_str()) names.push_back(made);
    return names;
}

std::int64_t memory_bytes_read() { return bytes_read; }

// Runs of blanks separate words and never yield empty ones: " a  bc" gives "a" from index 1 and
// "bc" from index 4. Quotes have no special meaning.
int run_in_memory(void (*routine)(), const std::string& tail)
{
    argument_texts.clear();
    for (std::size_t at = tail.find_first_not_of(' '); at != std::string::npos;) {
        // The last word has no blank after it; min turns npos into the tail's size.
        std::size_t end = std::min(tail.find(' ', at), tail.size());
        argument_texts.push_back(tail.substr(at, end - at));
        at = tail.find_first_not_of(' ', end);
    }
    argument_words.clear();
    // Taken only once all the texts are in place, because growth of argument_texts can move the
    // characters of short strings.
    for (const std::string& text : argument_texts) argument_words.push_back(text.c_str());
    char program_name[] = "tool";
    // Holds the program name alone; the table's arguments function ignores argv and hands over
    // argument_words.
    char* argv[] = {program_name, nullptr};
    tool_running = true;
    // The routine's frames hold nothing to destroy: leaving them by a jump
    // from the platform's end of the process is safe.
    if (setjmp(tool_end) == 0) run_tool(1, argv, routine);
    tool_running = false;
    return end_status;
}
