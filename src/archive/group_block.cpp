// The group block of the file header last read and the place of the entry
// in hand among the groups (see group_block.h).
#include "archive/group_block.h"

#include "common/per_run.h"


PER_RUN GroupBlock group_block;
PER_RUN GroupPlace group_place;

bool take_group_block(const uint8_t* data, unsigned size)
{
    if (!group_block_valid(data, size))
        return false;
    group_block.present = true;
    group_block.entry_count = group_entry_count(data);
    return true;
}

void reset_group_block()
{
    group_block.present = false;
    group_block.entry_count = 0;
}

void note_group_place()
{
    if (group_block.present) {
        group_place.member = true;
        group_place.later_members = group_block.entry_count - 1;
    } else if (group_place.member && group_place.later_members > 0) {
        group_place.later_members--;
    } else {
        forget_group_place();
    }
}

void forget_group_place()
{
    group_place.member = false;
    group_place.later_members = 0;
}
