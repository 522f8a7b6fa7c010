// The listing of commands L and V and its totals.
#pragma once

#include <cstdint>

extern int32_t total_original_size;
extern int32_t total_compressed_size;

// Prints the current entry's record (after the column head for the first).
void list_entry();

// Prints the totals line of a listing.
void print_list_totals();

void reset_listing();
