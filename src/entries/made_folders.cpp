// Folders this run made for directory entries with a Unix block (see
// made_folders.h).  Their paths are kept, one behind the other, in a fixed
// text pool, in the order they were made; at the end of the run each gets
// its mode and time, deepest first, whatever order the archive gave them
// in.  Where the pool or the record table is full, the folders that do not
// hold the new one get theirs at once: the walk has left them, which in an
// archive that goes folder by folder (as every walk of the packer does)
// means that no file goes into them any more.
#include "entries/made_folders.h"

#include "archive/unix_block.h"
#include "common/per_run.h"
#include "entries/unix_metadata.h"
#include "platform/platform.h"

#include <cstring>

inline constexpr unsigned made_folder_limit = 128;  // folders remembered
inline constexpr unsigned made_folder_text = 8192;  // bytes of their paths

struct MadeFolder {
    uint16_t path_at;      // offset of the NUL-terminated path in made_folder_paths
    uint16_t mode;         // the block's permission bits
    uint32_t nanoseconds;  // the block's time
    int64_t seconds;
};

PER_RUN static MadeFolder made_folders[made_folder_limit];
PER_RUN static char made_folder_paths[made_folder_text];
PER_RUN static unsigned made_folder_count;  // records in use, in the order made
PER_RUN static unsigned made_folder_used;   // bytes of made_folder_paths in use

// The final mode: the block's bits less the umask, never the bit that lets
// everybody write.
static unsigned final_folder_mode(unsigned mode)
{
    return mode & extracted_mode_mask & ~platform_umask() & ~other_write_bit;
}

static void close_folder(const char* path, const MadeFolder& folder)
{
    platform_set_folder_mode_time(path, final_folder_mode(folder.mode), folder.seconds,
                                  folder.nanoseconds);
}

// True when the remembered folder `folder` holds `path`.
static bool holds(const MadeFolder& folder, const char* path)
{
    const char* held = made_folder_paths + folder.path_at;
    size_t length = strlen(held);
    return strncmp(held, path, length) == 0 && path[length] == '/';
}

// Gives the remembered folders that do not hold `path` their mode and time,
// deepest first (a folder comes into the list after the folders that hold
// it), and keeps the others, their paths moved down to the pool's start.
static void close_left_folders(const char* path)
{
    bool kept[made_folder_limit];
    for (unsigned i = made_folder_count; i-- > 0;) {
        kept[i] = holds(made_folders[i], path);
        if (!kept[i])
            close_folder(made_folder_paths + made_folders[i].path_at, made_folders[i]);
    }
    unsigned count = 0, used = 0;
    for (unsigned i = 0; i < made_folder_count; i++) {
        if (!kept[i])
            continue;
        MadeFolder folder = made_folders[i];
        size_t size = strlen(made_folder_paths + folder.path_at) + 1;
        memmove(made_folder_paths + used, made_folder_paths + folder.path_at, size);
        folder.path_at = static_cast<uint16_t>(used);
        used += static_cast<unsigned>(size);
        made_folders[count++] = folder;
    }
    made_folder_count = count;
    made_folder_used = used;
}

// True when the list has room for a path of `length` characters.
static bool has_room(size_t length)
{
    return made_folder_count < made_folder_limit && length < made_folder_text - made_folder_used;
}

void remember_made_folder(const char* path)
{
    size_t length = strlen(path);
    if (!has_room(length))
        close_left_folders(path);
    MadeFolder folder = {static_cast<uint16_t>(made_folder_used), unix_block.mode,
                         unix_block.nanoseconds, unix_block.seconds};
    if (!has_room(length)) {
        // Only the folders that hold this one are left, or its path alone
        // fills the pool: it gets its mode and time now.
        close_folder(path, folder);
        return;
    }
    memcpy(made_folder_paths + made_folder_used, path, length + 1);
    made_folder_used += static_cast<unsigned>(length + 1);
    made_folders[made_folder_count++] = folder;
}

void close_made_folders()
{
    close_left_folders(""); // no folder holds it
    platform_release_folders();
}
