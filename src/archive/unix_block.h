// The Unix block of the file header last read (layout in common/format/unix_block.h):
// its kind, permission bits and exact modification time, when the header
// carried a valid one.
#pragma once

#include "common/format/unix_block.h"

#include <cstdint>

struct UnixBlock {
    bool present;         // the header carried a valid Unix block
    uint8_t kind;         // unix_kind_file, unix_kind_directory or unix_kind_link
    uint16_t mode;        // permission bits, st_mode & 07777
    int64_t seconds;      // modification time, seconds since 1970 (UTC)
    uint32_t nanoseconds; // of that time, below 10^9
};

extern UnixBlock unix_block;

// Takes the block of `size` bytes (at least the 18 of version 1) whose CRC
// has been found right, when its fields are valid for the header in
// entry_header; false leaves unix_block as it was.
bool take_unix_block(const uint8_t* data, unsigned size);

// True when the entry in hand is a symbolic link.
inline bool entry_is_link()
{
    return unix_block.present && unix_block.kind == unix_kind_link;
}

// Forgets the block (each header starts without one).
void reset_unix_block();
