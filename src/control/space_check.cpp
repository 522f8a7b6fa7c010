// Room before writing (see space_check.h).  Each selected file needs its
// size rounded up to whole blocks of the file system, and a file that
// replaces one standing at its path exists twice until it takes its place,
// so the largest such file is needed once more; each selected entry (file,
// folder or link) needs an inode where the file system counts them.
#include "control/space_check.h"

#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "archive/part_block.h"
#include "archive/run_block.h"
#include "base/run_state.h"
#include "base/shown_text.h"
#include "base/switches.h"
#include "common/per_run.h"
#include "entries/entries_state.h"
#include "entries/selection.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>

static const char not_enough_message[] = "Not enough %s in %s: %s";
static const char not_enough_reason[] = "not enough %s: %s";
static const char space_detail[] = "%llu MB needed, %llu MB free";
static const char inodes_detail[] = "%llu needed, %llu free";
static const char space_kind[] = "space";
static const char inodes_kind[] = "inodes";
static const uint64_t megabyte = 1048576;

// What the selected entries need on one file system.
struct SpaceNeed {
    uint64_t bytes;            // every file's size in whole blocks
    uint64_t largest_replaced; // the largest such size of a file replacing one
    uint64_t entries;          // files, folders and links
};

// Why the entries do not fit, once entries_fit has said they do not.
PER_RUN static const char* lacking_kind;  // space_kind or inodes_kind
PER_RUN static char lacking_detail[96];   // the numbers: what is needed, what is free
PER_RUN static char lacking_reason[128];  // both, for the places a temporary folder was tried in

static bool check_due()
{
    return run_state.command_mode == 'E' && !switches.no_space_check &&
           (run_block.present || run_state.failures_to_stderr); // the latter: the GNU-style form
}

// Adds the entry in hand when it is selected and would be written; a file
// standing at its path below `target` (nullptr: none can) is replaced.
static void add_entry(SpaceNeed* need, uint64_t block, const char* target)
{
    // A file stored as parts counts once, on its first part, with the
    // bytes of it that are not holes.
    if (entry_selected() == 0 || (entry_header.garbled && !switch_on('G')) || entry_is_later_part())
        return;
    need->entries++;
    if (entry_header.file_type == file_type_directory)
        return;
    uint64_t size = part_block.present ? part_block.data_size : entry_header.original_size;
    size = (size + block - 1) / block * block;
    need->bytes += size;
    char path[output_name_size];
    int64_t seconds; // read only to learn that a regular file stands there
    const char* part = run_state.extract_with_paths ? entry_header.stored_path : entry_header.entry_name;
    int length = target != nullptr ? snprintf(path, sizeof path, "%s%s", target, part) : -1;
    if (length > 0 && static_cast<unsigned>(length) < sizeof path && platform_get_file_seconds(path, &seconds) &&
        size > need->largest_replaced)
        need->largest_replaced = size;
}

// True when the selected entries fit the file system of `folder`; else
// lacking_kind and lacking_detail tell why.  The headers are read from the
// stream's place on, and the stream is put back there.
static bool entries_fit(const char* folder, const char* target)
{
    FreeSpace space;
    if (!platform_free_space(folder, &space))
        return true; // a file system that tells nothing is not judged
    SpaceNeed need = {};
    int64_t first_entry = stream_tell();
    while (read_header(false) == 1) {
        add_entry(&need, space.block_size, target);
        skip_entry_data();
    }
    stream_seek(first_entry);
    uint64_t bytes = need.bytes + need.largest_replaced;
    if (bytes > space.free_bytes) {
        lacking_kind = space_kind;
        snprintf(lacking_detail, sizeof lacking_detail, space_detail,
                 static_cast<unsigned long long>((bytes + megabyte - 1) / megabyte),
                 static_cast<unsigned long long>(space.free_bytes / megabyte));
        return false;
    }
    if (space.counts_inodes && need.entries > space.free_inodes) {
        lacking_kind = inodes_kind;
        snprintf(lacking_detail, sizeof lacking_detail, inodes_detail,
                 static_cast<unsigned long long>(need.entries), static_cast<unsigned long long>(space.free_inodes));
        return false;
    }
    return true;
}

void check_space_before_writing()
{
    const char* target = switches.target_directory;
    platform_set_output_root(target); // the files that stand there are looked up as extraction does
    if (check_due() && !entries_fit(target, target))
        fatal_error(not_enough_message, lacking_kind, target[0] != '\0' ? shown(target) : ".", lacking_detail);
}

const char* space_lacking_in(const char* place)
{
    if (!check_due() || entries_fit(place, nullptr)) // the new folder holds no file to replace
        return nullptr;
    snprintf(lacking_reason, sizeof lacking_reason, not_enough_reason, lacking_kind, lacking_detail);
    return lacking_reason;
}
