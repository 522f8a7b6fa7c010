// The archive's LZMA2 dictionary (see dictionary.h).
#include "control/dictionary.h"

#include "archive/dictionary_block.h"
#include "archive/needs_block.h"
#include "base/run_state.h"
#include "decode/decode.h"
#include "decode/lzma2.h"
#include "format/texts.h"

#include <cstring>

static const char dictionary_memory_message[] = "Out of memory for the archive's dictionary (%lu KiB)";
static const unsigned bytes_per_kib = 1024;

// True when the needs block names `word`.
static bool archive_needs(const char* word)
{
    const char* at = needs_block.words;
    for (unsigned i = 0; i < needs_block.word_count; i++, at += strlen(at) + 1)
        if (strcmp(at, word) == 0)
            return true;
    return false;
}

void claim_archive_dictionary()
{
    if (!dictionary_block.present) {
        if (archive_needs(lzma_need))
            fatal_error("%s", bad_header_message);
        return;
    }
    uint32_t named = dictionary_block.dictionary_size;
    if (!claim_lzma2_dictionary(named))
        fatal_error(dictionary_memory_message,
                    static_cast<unsigned long>(lzma2_dictionary_room(named) / bytes_per_kib));
}

void release_archive_dictionary()
{
    release_lzma2_dictionary();
}
