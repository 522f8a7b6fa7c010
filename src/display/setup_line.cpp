// The setup command line (see setup_line.h).
#include "display/setup_line.h"

#include "archive/run_block.h"
#include "base/run_state.h"
#include "base/shown_text.h"

#include <cstdio>

// True when the word would not read back as one word: it is empty, or
// holds a blank or a byte shown masked.
static bool needs_quotes(const char* word)
{
    if (*word == '\0')
        return true;
    char piece[shown_slot_size];
    while (*word != '\0') {
        unsigned taken = mask_text(word, piece, sizeof piece);
        for (unsigned i = 0; i < taken; i++)
            if (word[i] == ' ' || piece[i] != word[i])
                return true;
        word += taken;
    }
    return false;
}

void print_setup_words()
{
    for (unsigned i = 0; i < run_block.word_count; i++) {
        const char* word = run_block.word[i];
        const char* quote = needs_quotes(word) ? "'" : "";
        printf(" %s", quote);
        print_shown(stdout, word);
        printf("%s", quote);
    }
}

void print_setup_command()
{
    if (!run_block.present)
        return;
    printf("Setup command:");
    print_setup_words();
    putchar('\n');
}
