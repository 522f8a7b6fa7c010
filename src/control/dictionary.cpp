// The archive's LZMA2 dictionary (see dictionary.h).
#include "control/dictionary.h"

#include "archive/dictionary_block.h"
#include "base/run_state.h"
#include "decode/decode.h"
#include "decode/lzma2.h"

static const char dictionary_memory_message[] = "Out of memory for a dictionary of %lu KiB";
static const unsigned bytes_per_kib = 1024;

void claim_archive_dictionary()
{
    if (!dictionary_block.present)
        return; // an entry of method 14 then fails as bad data
    uint32_t named = dictionary_block.dictionary_size;
    if (!claim_lzma2_dictionary(named))
        fatal_error(dictionary_memory_message,
                    static_cast<unsigned long>(lzma2_dictionary_room(named) / bytes_per_kib));
}

void release_archive_dictionary()
{
    release_lzma2_dictionary();
}
