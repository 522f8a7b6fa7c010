// The needs block of the main header (layout in common/format/needs_block.h): the
// words naming what a reader must understand to read the archive, when the
// archive carries the block.
#pragma once

#include "common/format/needs_block.h"

#include <cstdint>

struct NeedsBlock {
    bool present;                          // the main header carried a needs block
    uint8_t word_count;                    // 1 to needs_word_limit when present
    char words[needs_block_largest];       // the words, each NUL-terminated, one behind the other
};

extern NeedsBlock needs_block;

// Takes the block of `size` bytes whose CRC has been found right, when it
// is valid; false leaves needs_block as it was.
bool take_needs_block(const uint8_t* data, unsigned size);

// Forgets the block.
void reset_needs_block();
