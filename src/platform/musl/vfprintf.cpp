// The static module's vfprintf: the C library's printf, fprintf, snprintf and
// their kin all format through vfprintf, so defining it here puts
// format_text behind every one of them and leaves the library's own, with
// its floating-point conversions, out of the file.  Built into the static
// module only.
#include "platform/musl/formatted_output.h"

#include <cstdio>

static void write_to_file(void* context, const char* bytes, size_t length)
{
    fwrite(bytes, 1, length, static_cast<FILE*>(context));
}

extern "C" int vfprintf(FILE* file, const char* format, va_list values)
{
    int total = format_text(write_to_file, file, format, values);
    return ferror(file) ? -1 : total;
}
