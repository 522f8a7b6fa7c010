// The private folder of a temporary-mode run: made with mkdtemp in the first
// place whose file system lets programs run, and removed with everything in
// it, without following links, when the run ends.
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

// Makes the folder below `place`; false with the reason noted when the place
// is mounted noexec or the folder cannot be made there.
static bool make_below(const char* place, char* folder, size_t size, char* tried, size_t tried_size)
{
    if (platform_on_noexec_file_system(place)) {
        note_tried(tried, tried_size, place, "mounted noexec");
        return false;
    }
    int length = snprintf(folder, size, "%s/%s", place, folder_name_pattern);
    if (length < 0 || static_cast<size_t>(length) + 2 > size) {
        note_tried(tried, tried_size, place, "name too long");
        return false;
    }
    if (mkdtemp(folder) == nullptr) {
        note_tried(tried, tried_size, place, strerror(errno));
        return false;
    }
    folder[length] = '/';
    folder[length + 1] = '\0';
    return true;
}

bool platform_make_temporary_folder(char* folder, size_t size, char* tried, size_t tried_size)
{
    tried[0] = '\0';
    const char* place = getenv("TMPDIR");
    if (place == nullptr || place[0] != '/')
        place = default_temporary_place;
    if (make_below(place, folder, size, tried, tried_size))
        return true;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && make_below(runtime, folder, size, tried, tried_size))
        return true;
    const char* home = getenv("HOME");
    char cache[1024];
    if (home == nullptr || home[0] != '/')
        return false;
    int length = snprintf(cache, sizeof cache, "%s%s", home, cache_below_home);
    if (length < 0 || static_cast<size_t>(length) >= sizeof cache)
        return false;
    mkdir(cache, private_mode); // the usual place for a user's caches; it may exist
    return make_below(cache, folder, size, tried, tried_size);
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

bool platform_remove_tree(const char* folder)
{
    int descriptor = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT;
    return empty_folder(descriptor, 0) && rmdir(folder) == 0;
}
