// The extended headers the module reads, one row per kind: its tag, where
// it may stand, the sizes it may have, how much of it its reader looks at,
// whether a damaged one is damage to the archive, its reader and its reset.
// The header reader recognises a block by its tag alone (the layouts are
// listed in common/format/archive_format.h); a block of no kind known here, or of
// a kind that may not stand where it stands, is passed over unread.
#pragma once

#include <cstdint>

// Where a block may stand.
inline constexpr uint8_t in_main_header = 0x01;
inline constexpr uint8_t in_file_header = 0x02;

struct BlockKind {
    uint8_t tag[2];        // the block's first two data bytes
    uint8_t places;        // in_main_header and/or in_file_header
    bool must_understand;  // a block that breaks its rules ends the run as damage,
                           // rather than being passed over
    uint16_t smallest;     // the sizes of data a block of the kind has; a block
    uint16_t largest;      //   outside them is not one
    uint16_t read_size;    // bytes of the data the reader looks at (at most the
                           // header buffer's); the rest only feeds the CRC
    bool (*take)(const uint8_t* data, unsigned size); // the reader: true when the block
                                                      // is valid and has been taken
    const bool* present;   // set once a block of the kind has been taken; later
                           // blocks of the kind in the same header are passed over
    void (*reset)();       // forgets the block of the header before
};

// The kind whose tag `tag` (two bytes) names and which may stand at
// `place`; nullptr for none.
const BlockKind* block_kind(const uint8_t* tag, uint8_t place);

// Forgets the blocks of the header before: every kind before the main
// header, the file header's kinds before a file header.
void reset_blocks(bool is_main);
