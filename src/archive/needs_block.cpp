// The needs block of the main header (see needs_block.h).
#include "archive/needs_block.h"

#include "common/per_run.h"


#include <cstring>

PER_RUN NeedsBlock needs_block;

bool take_needs_block(const uint8_t* data, unsigned size)
{
    if (!needs_block_valid(data, size))
        return false;
    memcpy(needs_block.words, data + needs_words_offset, size - needs_words_offset);
    needs_block.word_count = data[needs_count_offset];
    needs_block.present = true;
    return true;
}

void reset_needs_block()
{
    memset(&needs_block, 0, sizeof needs_block);
}
