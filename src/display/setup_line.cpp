// The setup command line (see setup_line.h).
#include "display/setup_line.h"

#include "archive/run_block.h"
#include "base/shown_text.h"

#include <cstdio>

// True when the word would not read back as one word: it holds a blank or
// a byte shown masked.
static bool needs_quotes(const char* word)
{
    if (*word == '\0')
        return true;
    for (; *word != '\0'; word++)
        if (*word == ' ' || shown_char(*word) != *word)
            return true;
    return false;
}

void print_setup_command()
{
    if (!run_block.present)
        return;
    printf("Setup command:");
    for (unsigned i = 0; i < run_block.word_count; i++) {
        const char* word = run_block.word[i];
        bool quoted = needs_quotes(word);
        putchar(' ');
        if (quoted)
            putchar('\'');
        for (; *word != '\0'; word++)
            putchar(shown_char(*word));
        if (quoted)
            putchar('\'');
    }
    putchar('\n');
}
