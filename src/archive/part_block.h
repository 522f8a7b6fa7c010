// The part block of the file header last read (layout in
// common/format/part_block.h), and the run of parts under way: the header reader
// checks that each part follows the one before it, so that every command,
// and every pass over the headers, sees a file's parts whole and in order.
#pragma once

#include "archive/entry_header.h"
#include "common/format/part_block.h"

#include <cstdint>

struct PartBlock {
    bool present;        // the header carried a valid part block
    uint32_t number;     // this part's number, 1 to count
    uint32_t count;      // the file's number of parts, at least 2
    uint64_t offset;     // where the part starts in the file
    uint64_t total_size; // the file's size
    uint64_t data_size;  // bytes of the file that are not holes
};

// The file whose parts are being read: set by the header reader at a first
// part, advanced at each later one, closed at the last.
struct PartRun {
    bool open;                          // parts of a file have been read, its last not yet
    char stored_path[stored_path_size]; // the parts' stored path
    uint32_t next_number;               // the number the next part carries
    uint32_t count;                     // as the first part gives them: the number of parts,
    uint64_t total_size;                //   the file's size
    uint64_t data_size;                 //   and its data bytes
    uint64_t next_offset;               // where the next part starts
};

extern PartBlock part_block;
extern PartRun part_run;

// Takes the block of `size` bytes whose CRC has been found right, when it
// is valid for the header in entry_header; false leaves part_block as it was.
bool take_part_block(const uint8_t* data, unsigned size);

// Forgets the block (each header starts without one).
void reset_part_block();

// Checks the file header just read against the run of parts: a part that
// does not follow the one before it, an entry between two parts, a part
// inside a group of entries packed as one stream, or the end of the archive
// (`at_end`) while a file's parts are under way ends the run with "Bad
// archive header".  Called once the header's group place is known.
void follow_parts(bool at_end);

// The entry in hand is a part other than a file's first, or its last.
inline bool entry_is_later_part()
{
    return part_block.present && part_block.number > 1;
}
inline bool entry_is_last_part()
{
    return part_block.present && part_block.number == part_block.count;
}
