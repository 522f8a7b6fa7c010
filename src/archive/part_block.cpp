// The part block and the run of parts (see part_block.h).
#include "archive/part_block.h"

#include "archive/group_block.h"
#include "archive/unix_block.h"
#include "base/run_state.h"
#include "common/format/texts.h"
#include "common/per_run.h"

#include <cstring>

PER_RUN PartBlock part_block;
PER_RUN PartRun part_run;

static uint64_t little_endian(const uint8_t* data, unsigned bytes)
{
    uint64_t value = 0;
    while (bytes-- > 0)
        value = (value << 8) | data[bytes];
    return value;
}

bool take_part_block(const uint8_t* data, unsigned size)
{
    if (size < part_block_size || data[0] != part_tag_first || data[1] != part_tag_second ||
        data[part_version_offset] != part_block_version)
        return false;
    PartBlock b;
    b.present = true;
    b.number = static_cast<uint32_t>(little_endian(data + part_number_offset, 4));
    b.count = static_cast<uint32_t>(little_endian(data + part_count_offset, 4));
    b.offset = little_endian(data + part_offset_offset, 8);
    b.total_size = little_endian(data + part_total_offset, 8);
    b.data_size = little_endian(data + part_data_offset, 8);
    const EntryHeader& h = entry_header;
    uint64_t end = b.offset + h.original_size; // both below 2^63 when it matters
    bool last = b.number == b.count;
    if (b.count < 2 || b.number < 1 || b.number > b.count || b.total_size > max_file_total ||
        b.offset > b.total_size || b.data_size > b.total_size || h.original_size == 0 ||
        (last ? end != b.total_size : end >= b.total_size) ||
        (h.file_type != file_type_binary && h.file_type != file_type_text))
        return false;
    part_block = b;
    return true;
}

void reset_part_block()
{
    memset(&part_block, 0, sizeof part_block);
}

// True when the part in hand is the next of the run under way.
static bool continues_run()
{
    const PartBlock& b = part_block;
    return b.present && b.number == part_run.next_number && b.count == part_run.count &&
           b.total_size == part_run.total_size && b.data_size == part_run.data_size &&
           b.offset == part_run.next_offset && !entry_header.stored_path_cut &&
           strcmp(entry_header.stored_path, part_run.stored_path) == 0;
}

void follow_parts(bool at_end)
{
    const PartBlock& b = part_block;
    if (at_end) {
        if (part_run.open)
            fatal_error("%s", bad_header_message); // the last part is missing
        return;
    }
    // Parts are compressed on their own: never members of a group.
    if (part_run.open ? !continues_run() : b.present && (b.number != 1 || b.offset != 0 || entry_is_link()))
        fatal_error("%s", bad_header_message);
    if (b.present && group_place.member)
        fatal_error("%s", bad_header_message);
    if (!b.present)
        return;
    if (b.number == 1) {
        part_run.open = true;
        memcpy(part_run.stored_path, entry_header.stored_path, stored_path_size);
        part_run.count = b.count;
        part_run.total_size = b.total_size;
        part_run.data_size = b.data_size;
    }
    part_run.next_number = b.number + 1;
    part_run.next_offset = b.offset + entry_header.original_size;
    part_run.open = b.number < b.count;
}
