// The dictionary block of the main header (see dictionary_block.h).
#include "archive/dictionary_block.h"

#include "common/per_run.h"


PER_RUN DictionaryBlock dictionary_block;

bool take_dictionary_block(const uint8_t* data, unsigned size)
{
    if (!dictionary_block_valid(data, size))
        return false;
    dictionary_block.dictionary_size = dictionary_size_of(data);
    dictionary_block.present = true;
    return true;
}

void reset_dictionary_block()
{
    dictionary_block = {};
}
