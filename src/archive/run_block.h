// The run block of the main header (layout in common/format/run_block.h): the
// setup command's words and the temporary-mode flag, when the archive
// carries a valid block.  Kept beside the main header's fields for every
// part of the module that shows or runs the command.
#pragma once

#include "common/format/run_block.h"

#include <cstdint>

struct RunBlock {
    bool present;                        // the main header carried a valid run block
    bool temporary;                      // flag bit 0: extract into a private temporary folder
    uint8_t word_count;                  // 1 to run_word_limit when present
    char words[run_block_data_limit];    // the words, each NUL-terminated, one behind the other
    const char* word[run_word_limit];    // each word's start in `words`; word[0] is the program
};

extern RunBlock run_block;

// Takes the block of `size` bytes whose CRC has been found right, when it
// is valid; false leaves run_block as it was.
bool take_run_block(const uint8_t* data, unsigned size);

// Forgets the block.
void reset_run_block();
