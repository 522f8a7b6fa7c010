// The static module's mkdtemp and mkostemp: the last six X's of the name
// become letters and digits drawn from the kernel's random source, drawn
// again while the name is taken, as the C library's do.  The C library's
// own draw from the clock, which brings its clock and vDSO code (about
// 1.1 KB of the module's file) for this alone.  Built into the static
// module only.  (No <cstdlib>: its declarations of these two carry the
// exception specification of the system they come from.)
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

static const char name_characters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
static const char placeholder[] = "XXXXXX";
static constexpr size_t drawn_length = sizeof placeholder - 1;
// Names drawn before giving up with the last one's reason.
static constexpr int attempts = 100;

// The six X's that end `name`, or nullptr (errno EINVAL) when it does not
// end with them.
static char* placeholder_of(char* name)
{
    size_t length = strlen(name);
    if (length < drawn_length || memcmp(name + length - drawn_length, placeholder, drawn_length) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    return name + length - drawn_length;
}

// Puts a new draw in place of the placeholder.  Where the kernel gives no
// random bytes, a count keeps each draw apart from the one before it.
static void draw(char* part)
{
    static uint32_t count;
    unsigned char bytes[drawn_length];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes))
        for (size_t i = 0; i < sizeof bytes; i++)
            bytes[i] = static_cast<unsigned char>(++count * 2654435761u >> 24);
    for (size_t i = 0; i < sizeof bytes; i++)
        part[i] = name_characters[bytes[i] % (sizeof name_characters - 1)];
}

// Draws names until `make` takes one (0) or fails otherwise than for a
// name taken; then the placeholder is back and errno tells why.
template <typename Make>
static int make_with_name(char* name, Make make)
{
    char* part = placeholder_of(name);
    if (part == nullptr)
        return -1;
    for (int attempt = 0; attempt < attempts; attempt++) {
        draw(part);
        int made = make(name);
        if (made >= 0)
            return made;
        if (errno != EEXIST)
            break;
    }
    memcpy(part, placeholder, drawn_length);
    return -1;
}

extern "C" char* mkdtemp(char* name)
{
    return make_with_name(name, [](const char* path) { return mkdir(path, 0700); }) == 0 ? name
                                                                                     : nullptr;
}

extern "C" int mkostemp(char* name, int flags)
{
    flags = (flags & ~O_ACCMODE) | O_RDWR | O_CREAT | O_EXCL;
    return make_with_name(name, [flags](const char* path) { return open(path, flags, 0600); });
}
