// The static module's memcpy and memmove where the C library's are large
// C loops (about 2 KB on ppc64le, 1.5 KB on s390x): eight bytes at a time,
// in whichever direction keeps an overlap whole, then byte by byte.  Both
// processors load and store words at any address.  Compiled without the
// turning of loops into calls of these very functions.  Built into those
// static modules only.
#include <cstddef>
#include <cstdint>

// A word read or written at any address, of any type's bytes.
typedef uint64_t __attribute__((__may_alias__, __aligned__(1))) AnyWord;

static constexpr size_t word_size = sizeof(AnyWord);

extern "C" void* memmove(void* destination, const void* source, size_t count)
{
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    if (to <= from || to >= from + count) {
        for (; count >= word_size; count -= word_size, to += word_size, from += word_size)
            *reinterpret_cast<AnyWord*>(to) = *reinterpret_cast<const AnyWord*>(from);
        while (count-- > 0)
            *to++ = *from++;
    } else {
        for (; count >= word_size;) {
            count -= word_size;
            *reinterpret_cast<AnyWord*>(to + count) = *reinterpret_cast<const AnyWord*>(from + count);
        }
        while (count-- > 0)
            to[count] = from[count];
    }
    return destination;
}

extern "C" void* memcpy(void* destination, const void* source, size_t count)
{
    return memmove(destination, source, count);
}
