// --info: what the self-extractor holds and would do, told without writing
// or running anything, in the layout of vadido-unpack --info where the two
// tell the same: the file, where the archive starts, its digest, name,
// date, built-in command line, setup command, needs, license and comment,
// then the entries and their sizes.  The module carries no SHA-256: the
// digest line gives the trailer's BLAKE2b-512 of the bytes it covers.
#pragma once

#include <cstdint>

struct InfoReport {
    bool requested;          // --info was given; set by the GNU-style parser, read by the driver
    int64_t archive_offset;  // where the main header starts; set by the driver
    int32_t entries;         // selected entries counted by the driver's pass
    uint64_t bytes;          // their original sizes
    uint64_t packed_bytes;   // their compressed sizes
};

extern InfoReport info_report;

// Prints the lines told by the main header, `comment` the whole comment as
// stored.
void print_info_head(const char* comment);

// Counts the entry whose header was read last.
void count_info_entry();

// Prints the line of the entries counted.
void print_info_totals();
