// The static module's calloc, for the C library's directory streams (its
// only caller): the memory of malloc, zeroed.  The C library's own asks
// whether malloc was replaced and how its pages were mapped, which the
// module's allocation never needs.  Built into the static module only.
#include <cerrno>
#include <cstdint>
#include <cstring>

extern "C" void* malloc(size_t size);

extern "C" void* calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    void* memory = malloc(count * size);
    if (memory != nullptr)
        memset(memory, 0, count * size);
    return memory;
}
