// The static module's vfprintf, snprintf and vsnprintf: the C library's
// printf, fprintf and their kin all format through vfprintf, so defining it
// here puts format_text behind every one of them and leaves the library's
// own, with its floating-point conversions, out of the file.  snprintf and
// vsnprintf write to the buffer straight from format_text, where the
// library's would go through a FILE of their own.  Built into the static
// module only.
#include "platform/musl/formatted_output.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

static void write_to_file(void* context, const char* bytes, size_t length)
{
    fwrite(bytes, 1, length, static_cast<FILE*>(context));
}

extern "C" int vfprintf(FILE* file, const char* format, va_list values)
{
    int total = format_text(write_to_file, file, format, values);
    return ferror(file) ? -1 : total;
}

// The part of a buffer not yet written; one byte is kept for the end.
struct Room {
    char* at;    // where the next byte goes
    size_t left; // bytes that may still go there, the end's apart
};

static void write_to_buffer(void* context, const char* bytes, size_t length)
{
    Room& room = *static_cast<Room*>(context);
    size_t taken = length < room.left ? length : room.left;
    memcpy(room.at, bytes, taken);
    room.at += taken;
    room.left -= taken;
}

// The whole text's length, of which size - 1 bytes are written and ended
// with a zero byte (nothing at all for a size of 0).
extern "C" int vsnprintf(char* buffer, size_t size, const char* format, va_list values)
{
    if (size > INT_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    char none[1];
    Room room = {size != 0 ? buffer : none, size != 0 ? size - 1 : 0};
    int total = format_text(write_to_buffer, &room, format, values);
    if (size != 0)
        *room.at = '\0';
    return total;
}

extern "C" int snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list values;
    va_start(values, format);
    int total = vsnprintf(buffer, size, format, values);
    va_end(values);
    return total;
}
