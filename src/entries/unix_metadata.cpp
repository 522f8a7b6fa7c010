// What an extracted entry takes from its Unix block (see unix_metadata.h).
#include "entries/unix_metadata.h"

#include "archive/entry_header.h"
#include "archive/unix_block.h"
#include "entries/output_rules.h"
#include "common/format/texts.h"
#include "platform/platform.h"

#include <cstring>

bool is_display_program(const char* path)
{
    const char* name = strrchr(path, '/');
    return strcmp(name != nullptr ? name + 1 : path, display_program_name) == 0;
}

void disarm_display_program(OutFile* file, const char* path)
{
    if (is_display_program(path))
        platform_disarm_display_program(file);
}

unsigned new_file_mode()
{
    bool has_mode = unix_block.present && unix_block.kind == unix_kind_file;
    return has_mode ? unix_block.mode & extracted_mode_mask & ~platform_umask() : plain_file_mode;
}

bool give_unix_metadata(OutFile* file)
{
    if (!unix_block.present || unix_block.kind != unix_kind_file)
        return false;
    return platform_set_file_mode_time(file, new_file_mode(), unix_block.seconds, unix_block.nanoseconds);
}

bool entry_not_newer(const char* path)
{
    // Equal times count as not newer; an existing file without a time
    // (a folder, or one that cannot be read) counts as dated 0.
    if (!unix_block.present)
        return entry_header.date_time <= existing_file_time(path);
    int64_t existing = 0;
    platform_get_file_seconds(path, &existing);
    return unix_block.seconds <= existing;
}

unsigned new_folder_mode()
{
    const unsigned owner_bits = 0700;
    return unix_block.present ? (unix_block.mode & extracted_mode_mask) | owner_bits : any_mode;
}
