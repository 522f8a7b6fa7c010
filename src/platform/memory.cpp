// Large buffers straight from the system (see platform.h): mapped
// anonymously, so that they come zeroed, take real memory only where they
// are written and go back whole, whatever the C library's allocator does
// (the static module's never gives anything back).
#include "platform/platform.h"

#include <sys/mman.h>

uint8_t* platform_take_memory(size_t size)
{
    if (size == 0)
        return nullptr;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
}

void platform_give_back_memory(uint8_t* memory, size_t size)
{
    if (memory != nullptr)
        munmap(memory, size);
}
