// The EntryHeader record and the values taken from the main header.
#include "archive/entry_header.h"

#include <cstring>

EntryHeader entry_header;
bool secured = false;
uint32_t envelope_position = 0;

void reset_entry_header()
{
    memset(&entry_header, 0, sizeof entry_header);
    entry_header.entry_name = entry_header.stored_path;
    secured = false;
    envelope_position = 0;
}
