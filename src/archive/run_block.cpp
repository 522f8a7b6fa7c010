// The run block of the main header (see run_block.h).
#include "archive/run_block.h"

#include "common/per_run.h"


#include <cstring>

PER_RUN RunBlock run_block;

bool take_run_block(const uint8_t* data, unsigned size)
{
    if (!run_block_valid(data, size))
        return false;
    unsigned length = size - run_words_offset;
    memcpy(run_block.words, data + run_words_offset, length);
    run_block.word_count = data[run_count_offset];
    run_block.temporary = (data[run_flags_offset] & run_flag_temporary) != 0;
    unsigned at = 0;
    for (unsigned i = 0; i < run_block.word_count; i++) {
        run_block.word[i] = run_block.words + at;
        at += static_cast<unsigned>(strlen(run_block.words + at)) + 1;
    }
    run_block.present = true;
    return true;
}

void reset_run_block()
{
    memset(&run_block, 0, sizeof run_block);
}
