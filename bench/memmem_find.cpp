// The C library's memmem over both files mapped, as run-bench times it beside
// ploc: prints where the pattern first stands, counted from 1 as ploc counts,
// or 0 where it stands nowhere. Built by run-bench in its scratch folder.
//
//   memmem_find PATTERN LOOKED

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

struct Mapped {
    const char* bytes = nullptr;
    size_t size = 0;
};

bool map_file(const char* name, Mapped& mapped)
{
    const int file = open(name, O_RDONLY);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0) return false;
    mapped.size = static_cast<size_t>(status.st_size);
    if (mapped.size > 0) {
        void* at = mmap(nullptr, mapped.size, PROT_READ, MAP_PRIVATE, file, 0);
        if (at == MAP_FAILED) return false;
        mapped.bytes = static_cast<const char*>(at);
    }
    close(file);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Mapped pattern, looked;
    if (argc != 3 || !map_file(argv[1], pattern) || !map_file(argv[2], looked)) {
        std::fprintf(stderr, "usage: memmem_find PATTERN LOOKED (both files readable)\n");
        return 2;
    }
    const void* found = looked.size == 0 ? nullptr : memmem(looked.bytes, looked.size, pattern.bytes, pattern.size);
    std::printf("%zu\n", found == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(found) - looked.bytes) + 1);
    return 0;
}
