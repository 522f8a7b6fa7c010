// Files of public keys: the user's file found from the environment as the
// user's other settings are, and a key file read whole after the checks of
// its owner and mode, made on the open file itself.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char keys_below_config[] = "/vadido/trusted-keys";
static const char config_below_home[] = "/.config";
static const char too_large[] = "too large for a file of keys";

bool platform_user_trusted_keys(char* buffer, size_t size)
{
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* below = "";
    if (config == nullptr || config[0] != '/') {
        config = getenv("HOME");
        below = config_below_home;
    }
    if (config == nullptr || config[0] != '/')
        return false;
    int length = snprintf(buffer, size, "%s%s%s", config, below, keys_below_config);
    return length > 0 && static_cast<size_t>(length) < size;
}

// The refusal's reason.
static int refused(char* reason, size_t reason_size, const char* text)
{
    snprintf(reason, reason_size, "%s", text);
    return key_file_refused;
}

// Why the open file may not be taken, or nullptr.
static const char* file_unfit(const struct stat& status, bool owner_rules, size_t size)
{
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    if (owner_rules && status.st_uid != 0 && status.st_uid != geteuid())
        return "owned by another user";
    if (owner_rules && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "writable by group or others";
    if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) >= size)
        return too_large;
    return nullptr;
}

int platform_read_key_file(const char* path, bool owner_rules, char* buffer, size_t size, char* reason,
                           size_t reason_size)
{
    if (platform_in_process())
        return key_file_missing;
    // Non-blocking, so that a FIFO standing there cannot stall the run.
    int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // A folder on the way that the user may not search (another user's
    // home as $HOME) hides no file of this user's: none is there for it.
    struct stat status;
    if (descriptor < 0 && (errno == ENOENT || errno == ENOTDIR || (errno == EACCES && stat(path, &status) != 0)))
        return key_file_missing;
    if (descriptor < 0)
        return refused(reason, reason_size, strerror(errno));
    const char* unfit = fstat(descriptor, &status) != 0 ? strerror(errno) : file_unfit(status, owner_rules, size);
    size_t done = 0;
    while (unfit == nullptr) {
        // One byte more than the buffer holds tells a file that grew since fstat.
        char beyond;
        bool full = done == size - 1;
        ssize_t got = full ? read(descriptor, &beyond, 1) : read(descriptor, buffer + done, size - 1 - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            unfit = strerror(errno);
        else if (got == 0)
            break;
        else if (full)
            unfit = too_large;
        else
            done += static_cast<size_t>(got);
    }
    close(descriptor);
    if (unfit != nullptr)
        return refused(reason, reason_size, unfit);
    return static_cast<int>(done);
}
