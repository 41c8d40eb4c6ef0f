#pragma once
// A file system of the tests' own, spoken to the kernel through its FUSE
// protocol (<linux/fuse.h> over /dev/fuse, no library): it shows the files of
// a backing folder under another mount, so that one file has two names that
// tell it apart by device and inode, and it lets no file grow past a limit
// (as FAT stops a file at 4 GiB - 1), with plenty of room otherwise and no
// way to set blocks aside. Root alone may mount it.

#include <cstdint>
#include <string>

struct FuseMedium {
    struct Settings {
        std::int64_t file_limit = INT64_MAX;  // bytes a file may hold
        int past_limit_error = 0;             // what a write past it fails with (EFBIG, or EPERM as some drivers)
        bool direct_io = false;               // reads and writes pass the kernel's cache
    };
    std::string path;
    bool mounted = false;
    std::string reason;  // why not, where it is not
    FuseMedium(std::string at, std::string backing, Settings settings);
    ~FuseMedium();
    FuseMedium(const FuseMedium&) = delete;
    FuseMedium& operator=(const FuseMedium&) = delete;

private:
    int server = -1;  // the process that answers the kernel
};
