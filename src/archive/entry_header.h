// The EntryHeader record, which holds the fields of the header last read
// (the main header first, then one file header after another); the layout
// it is read from is common/format/archive_format.h.
#pragma once

#include "common/format/archive_format.h"

#include <cstdint>

// Text buffers of the record (each holds one terminator more).
inline constexpr unsigned stored_path_size = max_stored_path_length + 1;
inline constexpr unsigned entry_comment_size = max_comment_length + 1;

struct EntryHeader {
    uint16_t basic_header_size; // as stored; 0 after the end-of-archive marker
    uint8_t fixed_size;         // offset of the stored path in the basic header
    uint8_t archiver_version;   // shown by the verbose listing
    uint8_t host_os;            // system the entry was stored on
    uint8_t flags;              // flag_garbled, flag_secured; others unused
    uint16_t method;            // 0 stored, 1..255 compressed
    uint16_t file_type;         // 0 binary, 1 text, 3 directory, others
    uint8_t garble_modifier;    // added to each password character
    uint32_t date_time;         // packed date (high half) and time (low half)
    EntrySize compressed_size;  // entry data bytes (of a file header at most
                                // max_entry_size); counted down while read
    EntrySize original_size;    // bytes the entry decodes to (the same limit)
    uint32_t file_crc;          // CRC-32 of the original bytes
    uint32_t header_crc;        // stored CRC-32 of the basic header
    uint16_t name_position;     // offset of the name within the stored path
    uint16_t file_attributes;   // attribute bits of the stored file
    char stored_path[stored_path_size];     // path, separators turned to '/'
    const char* entry_name;     // points into stored_path: the name part
    char entry_comment[entry_comment_size]; // the header's comment
    bool garbled;               // flags has flag_garbled
    bool stored_path_cut;       // the stored path was longer than 511 characters
};

// Filled by the header reader; read by every subsystem above it (the
// decoder counts compressed_size down).  All zero at program start; after
// reset_module_state entry_name points at the empty stored_path.
extern EntryHeader entry_header;
