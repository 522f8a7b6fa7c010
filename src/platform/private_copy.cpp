// The private copy of a self-extractor that another user could change: its
// owner and mode read from the open file, the copy made with mkstemp in a
// temporary place, its name removed at once, the bytes copied by the
// kernel, and the archive stream moved over to it.
#include "platform/archive_stream.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

static const char copy_name_pattern[] = "/vadido-copy.XXXXXX";

bool stream_changeable_by_others()
{
    struct stat status;
    if (fstat(archive_stream.descriptor, &status) != 0)
        return true; // what cannot be told is taken as changeable
    return status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Copies the `size` bytes of the stream's file into `copy`; false with the
// system's reason when a read or a write failed or the file ended early.
static bool copy_bytes(int copy, uint64_t size, const char** reason)
{
    off_t offset = 0;
    while (static_cast<uint64_t>(offset) < size) {
        ssize_t sent = sendfile(copy, archive_stream.descriptor, &offset, size - static_cast<uint64_t>(offset));
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            *reason = sent < 0 ? strerror(errno) : "the file ended early";
            return false;
        }
    }
    return true;
}

// Makes the copy below `place`: its descriptor, or -1 with the reason.
static int copy_below(const char* place, uint64_t size, const char** reason)
{
    char name[1024];
    int length = snprintf(name, sizeof name, "%s%s", place, copy_name_pattern);
    if (length < 0 || static_cast<size_t>(length) >= sizeof name) {
        *reason = "name too long";
        return -1;
    }
    int copy = mkostemp(name, O_CLOEXEC); // mode 0600
    if (copy < 0) {
        *reason = strerror(errno);
        return -1;
    }
    unlink(name);
    if (!copy_bytes(copy, size, reason)) {
        close(copy);
        return -1;
    }
    return copy;
}

bool stream_switch_to_private_copy(char* tried, size_t tried_size)
{
    tried[0] = '\0';
    uint64_t size = stream_file_size();
    char cache[1024];
    for (int index = 0; index < temporary_place_count; index++) {
        const char* place = platform_temporary_place(index, cache, sizeof cache);
        if (place == nullptr)
            continue;
        const char* reason = nullptr;
        int copy = copy_below(place, size, &reason);
        if (copy >= 0) {
            stream_close();
            archive_stream.open = true;
            archive_stream.descriptor = copy;
            return true;
        }
        size_t used = strlen(tried);
        if (used < tried_size)
            snprintf(tried + used, tried_size - used, "%s%s (%s)", used > 0 ? ", " : "", place, reason);
    }
    return false;
}
