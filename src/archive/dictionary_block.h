// The dictionary block of the main header (layout in
// common/format/dictionary_block.h): the size of the dictionary the archive's
// LZMA2 entries are decoded with, when the archive carries a valid block.
#pragma once

#include "common/format/dictionary_block.h"

#include <cstdint>

struct DictionaryBlock {
    bool present;             // the main header carried a valid dictionary block
    uint32_t dictionary_size; // the size it names, dictionary_smallest to dictionary_largest
};

extern DictionaryBlock dictionary_block;

// Takes the block of `size` bytes whose CRC has been found right, when it
// is valid; false leaves dictionary_block as it was.
bool take_dictionary_block(const uint8_t* data, unsigned size);

// Forgets the block.
void reset_dictionary_block();
