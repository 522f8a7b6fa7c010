// The block heads and codes of compressed entries.
//
// Each block begins with its symbol count and three codes given by their
// code lengths: the pre-code, which codes the literal/length lengths; the
// literal/length code (0..255 literal bytes, 256..509 matches of 3..256
// bytes); and the position code (classes 0..16 of the match positions).
// Codes are canonical, at most 16 bits long, read first bit first.
//
// Every code is built into a direct table indexed by the window's top bits
// and, for longer codes, a tree of nodes in the shared child arrays.  These
// tables are kept exactly as the format defines them, because a block whose
// code has lengths that are all 0 keeps using the table left behind, and a
// block that sends a single value makes every symbol of the code that value.
// The decoders do not walk them: after every block head fast_tables.h
// derives from them look-up tables that give each code in one or two
// steps (see there).
#pragma once

#include "common/format/block_format.h" // the alphabets, code lengths and head fields

#include <cstdint>

// The direct tables, indexed by the window's top bits.
inline constexpr unsigned literal_index_bits = 12;
inline constexpr unsigned short_index_bits = 8;
inline constexpr unsigned literal_table_size = 1u << literal_index_bits;
inline constexpr unsigned short_table_size = 1u << short_index_bits;
inline constexpr unsigned child_array_size = 2 * literal_symbols - 1;

static_assert(literal_table_size == 4096 && short_table_size == 256 && child_array_size == 1019);
// Node numbers of every code start at its symbol count and must fit the
// 16-bit table entries.
static_assert(child_array_size <= UINT16_MAX);

// Which code filled a direct table, and in which build: a tree node counts
// only for the code and build that made it.
struct Origin {
    unsigned symbol_count; // 0 before any build, else the code's symbol count
    uint64_t build;        // the build (number of builds so far) that filled it
};

// Builds a direct table and its trees from code lengths.  Reports "Bad file
// data" when the lengths fail the completeness test or a range of table
// entries would end beyond the table.
void build_decode_table(unsigned symbol_count, const uint8_t* lengths, unsigned index_bits,
                        uint16_t* table, unsigned table_size);

// Reads the lengths of the pre-code (19, run after 3) or of the position
// code (17, no run) and builds short_table.
void read_short_lengths(unsigned symbol_count, unsigned count_bits, unsigned zero_run_after);

// Reads the 510 literal/length lengths through the pre-code and builds
// literal_table.
void read_literal_lengths();

// Reads a whole block head: size, the three codes, and the look-up tables.
void read_block_head();

// True when `value` (at or above the code's symbol count) is a node that
// the build which filled the table made for this code.
bool node_of_table(unsigned value, unsigned symbol_count, const Origin& origin);

// Starts decoding an entry garbled with `key` (if at all): the next symbol
// reads a block head.
void start_decoder(const char* key);

// Reports damaged data through the entry's hooks; never returns.
[[noreturn]] void bad_file_data();
