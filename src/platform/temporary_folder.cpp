// The private folder of a temporary-mode run: made with mkdtemp in the first
// place whose file system lets programs run and has the room the caller
// asks for, and removed with everything in
// it when the run ends, reached from its parent by name without following
// links and only when it is still the folder made.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char folder_name_pattern[] = "vadido.XXXXXX";
static const char cache_below_home[] = "/.cache";
static const char default_temporary_place[] = "/tmp";
static const mode_t private_mode = S_IRWXU;
static const size_t name_length = sizeof folder_name_pattern - 1; // the folder's name in its place

// Deeper than any archive path goes (a stored path holds at most 511
// characters); what a setup command made deeper than this is left.
static const int removal_depth_limit = 300;

// Appends "PLACE (REASON)" to the list of places tried.
static void note_tried(char* tried, size_t tried_size, const char* place, const char* reason)
{
    size_t used = strlen(tried);
    if (used < tried_size)
        snprintf(tried + used, tried_size - used, "%s%s (%s)", used > 0 ? ", " : "", place, reason);
}

// Makes the folder below `place` and notes its identity, the place kept
// open; false with the reason noted when the place is mounted noexec,
// `unfit` gives a reason against it, or the folder cannot be made there.
static bool make_below(const char* place, char* folder, size_t size, FolderIdentity* identity, char* tried,
                       size_t tried_size, const char* (*unfit)(const char* place))
{
    const char* reason = platform_on_noexec_file_system(place) ? "mounted noexec"
                         : unfit != nullptr                    ? unfit(place)
                                                               : nullptr;
    if (reason != nullptr) {
        note_tried(tried, tried_size, place, reason);
        return false;
    }
    int length = snprintf(folder, size, "%s/%s", place, folder_name_pattern);
    if (length < 0 || static_cast<size_t>(length) + 2 > size) {
        note_tried(tried, tried_size, place, "name too long");
        return false;
    }
    struct stat status;
    int parent = open(place, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0 || mkdtemp(folder) == nullptr ||
        fstatat(parent, folder + length - name_length, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        note_tried(tried, tried_size, place, strerror(errno));
        if (parent >= 0)
            close(parent);
        return false;
    }
    identity->parent = parent;
    identity->device = status.st_dev;
    identity->inode = status.st_ino;
    folder[length] = '/';
    folder[length + 1] = '\0';
    return true;
}

const char* platform_temporary_place(int index, char* buffer, size_t size)
{
    if (index == 0) {
        const char* place = getenv("TMPDIR");
        return place != nullptr && place[0] == '/' ? place : default_temporary_place;
    }
    if (index == 1) {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        return runtime != nullptr && runtime[0] == '/' ? runtime : nullptr;
    }
    const char* home = getenv("HOME");
    if (index != 2 || home == nullptr || home[0] != '/')
        return nullptr;
    int length = snprintf(buffer, size, "%s%s", home, cache_below_home);
    if (length < 0 || static_cast<size_t>(length) >= size)
        return nullptr;
    mkdir(buffer, private_mode); // the usual place for a user's caches; it may exist
    return buffer;
}

bool platform_make_temporary_folder(char* folder, size_t size, FolderIdentity* identity, char* tried,
                                    size_t tried_size, const char* (*unfit)(const char* place))
{
    tried[0] = '\0';
    char cache[1024];
    for (int index = 0; index < temporary_place_count; index++) {
        const char* place = platform_temporary_place(index, cache, sizeof cache);
        if (place != nullptr && make_below(place, folder, size, identity, tried, tried_size, unfit))
            return true;
    }
    return false;
}

// Removes everything in the folder open at `descriptor` (which it takes),
// making each folder writable for its owner first, as extracted folders may
// be read-only.  True when everything went.
static bool empty_folder(int descriptor, int depth)
{
    fchmod(descriptor, private_mode);
    DIR* listing = fdopendir(descriptor);
    if (listing == nullptr) {
        close(descriptor);
        return false;
    }
    bool emptied = true;
    while (dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (unlinkat(dirfd(listing), name, 0) == 0)
            continue;
        int inner = depth < removal_depth_limit
                        ? openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                        : -1;
        if (inner < 0 || !empty_folder(inner, depth + 1) || unlinkat(dirfd(listing), name, AT_REMOVEDIR) != 0)
            emptied = false;
    }
    closedir(listing);
    return emptied;
}

bool platform_remove_temporary_folder(const char* folder, const FolderIdentity& identity)
{
    char name[name_length + 1];
    memcpy(name, folder + strlen(folder) - 1 - name_length, name_length);
    name[name_length] = '\0';
    int parent = identity.parent;
    struct stat status;
    bool removed = false;
    if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        removed = errno == ENOENT;
    } else if (S_ISLNK(status.st_mode)) {
        removed = unlinkat(parent, name, 0) == 0; // the link goes, what it names stays
    } else {
        int descriptor = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        bool made_here = descriptor >= 0 && fstat(descriptor, &status) == 0 && status.st_dev == identity.device &&
                         status.st_ino == identity.inode;
        if (made_here)
            removed = empty_folder(descriptor, 0) && unlinkat(parent, name, AT_REMOVEDIR) == 0;
        else if (descriptor >= 0)
            close(descriptor);
    }
    close(parent);
    return removed;
}
