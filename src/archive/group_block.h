// The group block of the file header last read (layout in
// common/format/group_block.h), and where the entry in hand stands among the
// groups of entries packed as one stream: whether it is a member of a
// group and how many members of its group follow it, which depend on it.
#pragma once

#include "common/format/group_block.h"

#include <cstdint>

struct GroupBlock {
    bool present;         // the header carried a valid group block
    uint32_t entry_count; // the group's entries, at least 1, when present
};

struct GroupPlace {
    bool member;              // the entry in hand belongs to a group
    uint32_t later_members;   // entries of its group that follow it (0 outside a group);
                              // set from each file header by note_group_place
};

extern GroupBlock group_block;
extern GroupPlace group_place;

// Takes the block of `size` bytes whose CRC has been found right, when it
// is valid; false leaves group_block as it was.
bool take_group_block(const uint8_t* data, unsigned size);

// Forgets the block (each header starts without one).
void reset_group_block();

// Places the entry whose header was just read: a group block starts a new
// group (what was left of the one before is forgotten), and an entry
// without one is the next member of the group under way, if any.
void note_group_place();

// Forgets the group under way: the archive's end or its main header.
void forget_group_place();

// True when a later entry of the group depends on the entry in hand.
inline bool later_members_depend()
{
    return group_place.member && group_place.later_members > 0;
}
