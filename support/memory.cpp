// Memory: the only way the tools ask the heap for a block.

#include "support/tool_support.hpp"

unsigned char* obtain_buffer(std::size_t size, ErrorPlace place)
{
    void* block = platform.allocate(size);
    if (block == nullptr) runtime_error_stop(error_code::out_of_memory, place);
    return static_cast<unsigned char*>(block);
}
