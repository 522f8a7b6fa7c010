// The decoder's state: the work buffer, the hooks of the entry in hand, the
// password position, and the codes of the current block as the format
// defines them (direct tables and trees, see huffman.h) with the look-up
// tables derived from them (see fast_tables.h).  All zero at program start
// and after reset_module_state, as the format requires of the work buffer
// and of the tables a first block may reuse.  (The bit input's own records,
// bit_reader and byte_source, are in bit_input.h.)
#pragma once

#include "decode/decode.h"
#include "decode/fast_tables.h"
#include "decode/huffman.h"

#include <cstdint>

struct DecoderState {
    // The expansion's sliding window and output block, and the stored copy's
    // read buffer; never cleared between entries.
    WorkBuffer work_buffer;
    const DecoderHooks* hooks;   // the entry's hooks; set by copy_stored and expand_entry, read
                                 // wherever the decoder hands out bytes, progress or a failure
    unsigned password_position;  // password character for the next byte of a garbled entry's
                                 // data; set to 0 by extract and test before each entry, moved
                                 // on by the bit input and the stored copy
    uint16_t block_remaining;    // symbols left in the block (0: a head is next); set by the
                                 // block head, counted down by the expansion

    // The codes as the block heads define them (huffman.cpp builds them).
    uint16_t literal_table[literal_table_size]; // literal/length code by the window's top 12 bits
    uint8_t literal_lengths[literal_symbols];   // its code lengths, 0 for unused symbols
    uint16_t short_table[short_table_size];     // pre-code, then position code, by the top 8 bits
    uint8_t short_lengths[pre_code_symbols];    // their code lengths
    uint16_t left_child[child_array_size];      // a tree node's child for a next bit of 0
    uint16_t right_child[child_array_size];     // a tree node's child for a next bit of 1
    uint64_t node_build[child_array_size];      // the build that made each node
    uint64_t table_builds;                      // builds and single-value fills so far
    Origin literal_origin;                      // what filled literal_table
    Origin short_origin;                        // what filled short_table

    // The look-up tables derived after every block head (fast_tables.cpp),
    // read by the expansion loop.
    uint32_t literal_fast[literal_fast_size];
    uint32_t position_fast[position_fast_size];
};

extern DecoderState decoder;

// The run's LZMA2 dictionary and the entry in hand (lzma2_entry.cpp).  All
// zero at program start and after reset_module_state (which gives the
// dictionary back first).
struct Lzma2Entry {
    uint8_t* dictionary;      // set aside once for the run, or nullptr
    uint32_t dictionary_size; // its size in bytes
    uint8_t* kept_dictionary; // the dictionary as keep_lzma2_state found it: set aside
                              // (as large) at its first call, or nullptr
    bool state_kept;          // keep_lzma2_state has kept the decoder's state
    int64_t produced;         // bytes of the entry handed out so far
};

extern Lzma2Entry lzma2_entry;

// Ungarbles `count` bytes in place, the password position running on from
// the bytes before (stored.cpp).
void ungarble_block(uint8_t* bytes, size_t count, const char* key);
