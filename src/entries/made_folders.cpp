// Folders this run made for directory entries with a Unix block (see
// made_folders.h).  They are kept as a chain: the folder made last and those
// of the chain that hold it, each by the length of its path, which is the
// start of the path of the folder made last.  A folder that does not hold
// the next one made is left by the walk, which is complete with it in an
// archive that goes folder by folder (as every walk of the packer does), and
// gets its mode and time then, deepest first.  The chain's depth is bounded
// by the path's length, so every folder is remembered.
#include "entries/made_folders.h"

#include "archive/unix_block.h"
#include "entries/entries_state.h"
#include "entries/unix_metadata.h"
#include "platform/platform.h"

#include <cstring>

// Folders in one chain at most: each takes a name and a separator.
inline constexpr unsigned made_folder_limit = output_name_size / 2;

struct MadeFolder {
    uint16_t length;       // characters of made_folder_path that name it
    uint16_t mode;         // the block's permission bits
    uint32_t nanoseconds;  // the block's time
    int64_t seconds;
};

static MadeFolder made_folders[made_folder_limit]; // the chain, the outermost first
static char made_folder_path[output_name_size];    // the path of the folder made last
static unsigned made_folder_count;                 // folders of the chain

// The final mode: the block's bits less the umask, never the bit that lets
// everybody write.
static unsigned final_folder_mode(unsigned mode)
{
    return mode & extracted_mode_mask & ~platform_umask() & ~other_write_bit;
}

// Gives the innermost folder of the chain its mode and time and takes it
// from the chain.
static void close_last_folder()
{
    const MadeFolder& folder = made_folders[--made_folder_count];
    made_folder_path[folder.length] = '\0';
    platform_set_folder_mode_time(made_folder_path, final_folder_mode(folder.mode), folder.seconds,
                                  folder.nanoseconds);
}

// True when the innermost folder of the chain holds `path`.
static bool last_holds(const char* path)
{
    size_t length = made_folders[made_folder_count - 1].length;
    return strncmp(made_folder_path, path, length) == 0 && path[length] == '/';
}

void leave_made_folders(const char* path)
{
    while (made_folder_count > 0 && !last_holds(path))
        close_last_folder();
}

void remember_made_folder(const char* path)
{
    leave_made_folders(path);
    size_t length = strlen(path); // an output path: it fits
    memcpy(made_folder_path, path, length + 1);
    if (made_folder_count == made_folder_limit)
        return; // (no path of output_name_size has so many folders)
    made_folders[made_folder_count++] = {static_cast<uint16_t>(length), unix_block.mode, unix_block.nanoseconds,
                                         unix_block.seconds};
}

void close_made_folders()
{
    leave_made_folders(""); // no folder holds it
    platform_release_folders();
}

void reset_made_folders()
{
    made_folder_count = 0;
}
