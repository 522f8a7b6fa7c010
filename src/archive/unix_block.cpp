// The Unix block of the file header last read (see unix_block.h).
#include "archive/unix_block.h"

#include "archive/entry_header.h"
#include "common/format/unix_block.h"
#include "common/per_run.h"

#include <cstring>

PER_RUN UnixBlock unix_block;

static uint32_t little_endian(const uint8_t* data, unsigned bytes)
{
    uint32_t value = 0;
    while (bytes-- > 0)
        value = (value << 8) | data[bytes];
    return value;
}

// Kind 1 only for directory entries, kinds 0 and 2 only for binary and
// text entries.
static bool kind_fits_file_type(uint8_t kind, uint16_t file_type)
{
    if (kind == unix_kind_directory)
        return file_type == file_type_directory;
    return (kind == unix_kind_file || kind == unix_kind_link) &&
           (file_type == file_type_binary || file_type == file_type_text);
}

bool take_unix_block(const uint8_t* data, unsigned size)
{
    uint8_t kind = data[unix_kind_offset];
    uint32_t nanoseconds = little_endian(data + unix_nanoseconds_offset, 4);
    if (size < unix_block_size || data[unix_tag_offset] != unix_tag_first ||
        data[unix_tag_offset + 1] != unix_tag_second ||
        data[unix_version_offset] != unix_block_version ||
        nanoseconds >= unix_nanoseconds_limit ||
        !kind_fits_file_type(kind, entry_header.file_type))
        return false;
    uint64_t seconds = little_endian(data + unix_seconds_offset, 4) |
                       static_cast<uint64_t>(little_endian(data + unix_seconds_offset + 4, 4)) << 32;
    unix_block.present = true;
    unix_block.kind = kind;
    unix_block.mode = static_cast<uint16_t>(little_endian(data + unix_mode_offset, 2) & unix_mode_mask);
    unix_block.seconds = static_cast<int64_t>(seconds);
    unix_block.nanoseconds = nanoseconds;
    return true;
}

void reset_unix_block()
{
    memset(&unix_block, 0, sizeof unix_block);
}
