// Large buffers (see platform.h), from the C library's allocator: a buffer
// this large comes as pages of its own that take real memory only where
// they are written.  (The static module's free gives nothing back, which
// for the one dictionary of a run costs nothing: the run's end does.)
#include "platform/platform.h"

#include <cstdlib>

uint8_t* platform_take_memory(size_t size)
{
    return size == 0 ? nullptr : static_cast<uint8_t*>(malloc(size));
}

void platform_give_back_memory(uint8_t* memory, size_t)
{
    free(memory);
}
