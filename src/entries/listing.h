// The listing of commands L and V and its totals.
#pragma once

#include <cstdint>

// Prints the current entry's record (after the column head for the first).
void list_entry();

// Prints the totals line of a listing.
void print_list_totals();

inline constexpr unsigned attribute_text_size = 5; // four letters

// Writes the four-letter attribute text ("ASHR", '-' or 'W' where a bit
// is clear) of an attribute word.
void attribute_string(char* buffer, uint16_t attributes);

