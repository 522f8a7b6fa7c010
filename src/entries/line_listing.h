// The GNU-style form's listing, line for line as vadido-unpack lists an
// archive: kind and permission letters, size, local time to the minute,
// path and a link's target, then one totals line.
#pragma once

// Lists the entry in hand and moves the stream past its data (a link's
// target is decoded for its line).
void list_entry_line();

// "N entries, B bytes, P packed bytes" for the entries listed.
void print_line_totals();
