// The archive's needs against what the module understands (see needs.h).
#include "control/needs.h"

#include "archive/needs_block.h"
#include "base/run_state.h"
#include "common/module_marker.h"
#include "common/format/texts.h"

#include <cstring>

const char* first_unknown_need()
{
    const char* word = needs_block.words;
    for (unsigned i = 0; i < needs_block.word_count; i++, word += strlen(word) + 1)
        if (!needs_word_listed(word, module_known_needs))
            return word;
    return nullptr;
}

void refuse_unknown_needs()
{
    const char* word = first_unknown_need();
    if (word != nullptr)
        fatal_error(needs_newer_module_message, word); // of a-z, 0-9 and '-' only
}
