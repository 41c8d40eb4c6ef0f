// Byte files: named files opened with a record size of one byte, every
// failure recorded rather than returned, and the process-wide open mode.

#include "support/layer_internals.hpp"
#include "support/tool_support.hpp"

namespace {

// Read at each open_file, so a change affects later opens only; create_file does not consult it.
AccessMode open_mode = AccessMode::read_write;

// Guards the operations that use a handle: a closed file records file_not_open and the caller
// leaves before the handle, which may be stale or never set, reaches the platform.
bool not_open(const ByteFile& file)
{
    if (file.is_open) return false;
    record_failure(error_code::file_not_open);
    return true;
}

}  // namespace

void reset_open_mode() { open_mode = AccessMode::read_write; }

void set_open_mode(AccessMode mode) { open_mode = mode; }

int open_file(ByteFile& file, const char* name)
{
    file.is_open = false;
    file.name = name;
    int code = platform.open_existing(name, open_mode, &file.handle);
    file.is_open = code == 0;
    // A failed open therefore shows only in the returned code, and a failure recorded earlier,
    // even for another file, is dropped here too.
    clear_failure();  // testing the outcome of an open clears the record
    return code;
}

std::int64_t file_size(ByteFile& file)
{
    if (not_open(file)) return 0;
    std::int64_t size = platform.size(file.handle);
    if (size >= 0) return size;
    // A size the host cannot tell must not reach a count of bytes to copy.
    record_failure(error_code::general_failure);
    return 0;
}

void seek_file(ByteFile& file, std::int64_t position)
{
    if (not_open(file)) return;
    // record_failure ignores zero, so a seek that succeeds leaves an earlier failure standing.
    record_failure(platform.seek(file.handle, position));
}

void reserve_room(ByteFile& file, std::int64_t offset, std::int64_t length, std::int64_t extra)
{
    // Turning away lengths below zero here also keeps the subtraction below from overflowing.
    if (not_open(file) || length <= 0) return;
    // A stretch that would end past the largest position of all fits nowhere.
    if (offset > INT64_MAX - length) {
        // With length 10, an offset of INT64_MAX - 9 ends up here, while INT64_MAX - 10 still goes
        // to the platform.
        record_failure(error_code::short_write);
        return;
    }
    record_failure(platform.reserve(file.handle, file.name, offset, length, extra));
}

void read_exact(ByteFile& file, void* buffer, std::size_t count)
{
    if (not_open(file) || count == 0) return;
    std::size_t got = 0;
    int code = platform.read(file.handle, buffer, count, &got);
    // The platform's own code wins over a short count: 60 bytes got of 100 with code 0 records
    // read_past_end.
    record_failure(code != 0 ? code : got < count ? error_code::read_past_end : 0);
}

void write_exact(ByteFile& file, const void* buffer, std::size_t count)
{
    if (not_open(file) || count == 0) return;
    std::size_t put = 0;
    int code = platform.write(file.handle, buffer, count, &put);
    record_failure(code != 0 ? code : put < count ? error_code::short_write : 0);
}

void flush_file(ByteFile& file)
{
    if (not_open(file)) return;
    record_failure(platform.flush(file.handle));
}

void begin_flushing(ByteFile& file, std::int64_t offset, std::int64_t length)
{
    // Only a head start: a closed file is passed over silently and no outcome is recorded, unlike
    // flush_file.
    if (file.is_open) platform.begin_flush(file.handle, offset, length);
}

void close_file(ByteFile& file)
{
    if (not_open(file)) return;
    // Cleared before the close, so that even after a failed one the handle is not used again; a
    // second close_file records file_not_open.
    file.is_open = false;
    record_failure(platform.close(file.handle));
}

void create_file(ByteFile& file, const char* name, const ByteFile& like)
{
    file.is_open = false;
    file.name = name;
    // As file.is_open is already false, passing one object as both file and like ends here with
    // file_not_open.
    if (not_open(like)) return;
    int code = platform.create_new(name, like.handle, &file.handle);
    file.is_open = code == 0;
    record_failure(code);
}

void remove_file(const char* name) { record_failure(platform.remove(name)); }

void flush_folder_of(const char* name) { record_failure(platform.flush_folder(name)); }

bool lasts_as_long(const char* name, const ByteFile& file) { return file.is_open && platform.lasts_as_long(name, file.handle); }

void lock_file(ByteFile& file, LockKind kind)
{
    if (not_open(file)) return;
    record_failure(platform.lock(file.handle, kind));
}

bool same_file(const ByteFile& one, const ByteFile& other)
{
    // A closed file on either side gives false and records nothing.
    return one.is_open && other.is_open && platform.same_file(one.handle, other.handle);
}

FileTime file_time(ByteFile& file)
{
    // What a closed file yields, so callers must look at the failure record to tell it from a real
    // time.
    FileTime time{0, 0};
    if (!not_open(file)) record_failure(platform.modification_time(file.handle, &time));
    return time;
}

void set_file_time(ByteFile& file, FileTime time)
{
    if (not_open(file)) return;
    record_failure(platform.set_modification_time(file.handle, time));
}

void set_file_size(ByteFile& file, std::int64_t size)
{
    if (not_open(file)) return;
    record_failure(platform.set_size(file.handle, size));
}
