// The setup command's last check (see setup_safety.h).
#include "control/setup_safety.h"

#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "base/run_state.h"
#include "base/shown_text.h"
#include "common/format/archive_format.h"
#include "common/format/texts.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

static const char changeable_message[] = "Setup command not run: %s can be changed by another user";

// The root (up to 1,023 characters), '/' and the part of an output path
// behind the root (an output path has at most 511).
static const unsigned checked_path_size = 2048;

[[noreturn]] static void refuse(const char* path)
{
    fatal_error(changeable_message, shown(path));
}

// Checks each folder below `root` on the path of the entry in hand and, for
// a directory entry, the entry itself.
static void check_entry_folders(const char* root, const char* entry_prefix)
{
    char path[checked_path_size];
    int length = snprintf(path, sizeof path, "%s%s%s", entry_prefix, entry_header.stored_path,
                          entry_header.file_type == file_type_directory ? "/" : "");
    if (length < 0 || static_cast<size_t>(length) >= sizeof path)
        return; // such an entry was not extracted
    for (char* end = path + strlen(root) + 1; (end = strchr(end, '/')) != nullptr; end++) {
        *end = '\0';
        if (!platform_name_is_private(path))
            refuse(path);
        *end = '/';
    }
}

void refuse_changeable_setup(const char* root, const char* entry_prefix, const char* program_path, bool packed,
                             int64_t first_entry)
{
    char failed[checked_path_size];
    if (!platform_path_is_private(root, failed, sizeof failed))
        refuse(failed);
    if (packed ? !platform_name_is_private(program_path)
               : !platform_path_is_private(program_path, failed, sizeof failed))
        refuse(packed ? program_path : failed);
    // The entries' headers, read again.
    if (!stream_open(platform_own_file_to_open(run_state.own_path)))
        fatal_error("%s", damaged_file_message);
    stream_seek(first_entry);
    while (read_header(false) == 1) {
        check_entry_folders(root, entry_prefix);
        skip_entry_data();
    }
    stream_close();
}
