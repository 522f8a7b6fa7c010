// The GNU-style form's listing, line for line as vadido-unpack lists an
// archive: kind and permission letters, size, local time to the minute,
// path and a link's target, then one totals line.
#pragma once

#include <cstdint>

// The permission bits extraction gives an entry without a Unix block: 0777
// for folders and 0666 for files less the umask, a read-only file from
// this system without its write bits.
unsigned extraction_mode(uint16_t file_type, uint8_t host_os, uint16_t attributes);

// Lists the entry in hand and moves the stream past its data (a link's
// target is decoded for its line).
void list_entry_line();

// "N entries, B bytes, P packed bytes" for the entries listed.
void print_line_totals();
