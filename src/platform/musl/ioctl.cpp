// The static module's ioctl on 32-bit processors, straight to the system
// call: the C library's own there converts the time structures of requests
// the module never makes (about 1 KB of the file).  The module asks only
// for the terminal's settings and size.  Built into the static module only.
#include <cstdarg>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int ioctl(int descriptor, int request, ...)
{
    va_list values;
    va_start(values, request);
    void* argument = va_arg(values, void*);
    va_end(values);
    return static_cast<int>(syscall(SYS_ioctl, descriptor, request, argument));
}
