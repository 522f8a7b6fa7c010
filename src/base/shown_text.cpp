// Masking archive and file-system texts for printing.
#include "base/shown_text.h"

static const int shown_slot_count = 4;
static const unsigned shown_slot_size = 512; // up to 511 characters
static char shown_slots[shown_slot_count][shown_slot_size];
static int next_slot = 0; // the slot the next call fills

char shown_char(char c)
{
    unsigned char byte = static_cast<unsigned char>(c);
    return (byte < 0x20 || byte == 0x7F) ? '?' : c;
}

const char* shown(const char* text)
{
    char* slot = shown_slots[next_slot];
    next_slot = (next_slot + 1) % shown_slot_count;
    unsigned i = 0;
    for (; text[i] != '\0' && i < shown_slot_size - 1; i++)
        slot[i] = shown_char(text[i]);
    slot[i] = '\0';
    return slot;
}
