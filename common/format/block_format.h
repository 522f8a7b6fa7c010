// The compressed entry data (every method but 0): a sequence of blocks, each
// a head with three static Huffman codes followed by its symbols.  The
// decoder (decode/), the block writer and compressor (pack/) and the tests
// take every number from here.
//
// Bits are taken most significant first.  Blocks follow each other without
// gap or alignment; there is no end marker: the data ends when the entry's
// original size has been produced.
//
// Block head, in this order:
//
//   field                   width
//   block size              16 bits: literal/length symbols in the block,
//                           0 standing for 65,536
//   pre-code lengths        a short head: 19 symbols, zero run after the
//                           third length
//   literal/length lengths  9-bit count, then the lengths coded with the
//                           pre-code (below)
//   position lengths        a short head: 17 symbols, no zero run
//
// A short head: a 5-bit count n; then n length fields (3 bits, below), and
// for the pre-code a 2-bit zero run z behind the third one (the next z
// lengths are 0, counted in n).  Lengths from n on are 0.
//
// A count of 0 sends instead a single value, in a field as wide as the
// count: every symbol of that code is that value and uses no bits.
//
// A length field: 0..6 in 3 bits; 7 + m (m 0..9) as three 1 bits, m further
// 1 bits and a 0 bit.
//
// Pre-code symbols, coding the literal/length lengths:
//
//   symbol  extra bits  meaning
//   0       -           one length of 0
//   1       4           value + 3 lengths of 0 (3..18)
//   2       9           value + 20 lengths of 0 (20..531)
//   3..18   -           one length of symbol - 2 (1..16)
//
// Codes are canonical: shorter codes first, codes of one length in
// increasing symbol order, the first code all zeros; lengths 1..16, 0 for a
// symbol the block does not use.
//
// Symbols: literal/length 0..255 is that literal byte; 256..509 is a match
// of symbol - 253 bytes (3..256), followed at once by its position: a
// position class j (0..16) from the position code and j - 1 extra bits,
// giving 0 for class 0 and 2^(j-1) + extra for the others.  A match copies
// from position + 1 bytes back, byte after byte, so it may overlap itself;
// the window holds the last window_size bytes produced.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Alphabets and codes
// ---------------------------------------------------------------------------

inline constexpr unsigned pre_code_symbols = 19;
inline constexpr unsigned literal_symbols = 510;
inline constexpr unsigned position_symbols = 17;
inline constexpr unsigned max_code_length = 16;

// Matches.
inline constexpr unsigned first_match_symbol = 256;  // below: literal bytes
inline constexpr unsigned match_length_offset = 253; // match length = symbol - 253
inline constexpr unsigned min_match_length = first_match_symbol - match_length_offset;
inline constexpr unsigned max_match_length = literal_symbols - 1 - match_length_offset;

// The sliding window: the farthest a match may reach back.
inline constexpr unsigned window_size = 26624;

// Positions: class j stands for 2^(j-1) .. 2^j - 1 with j - 1 extra bits.
inline constexpr unsigned max_position = (1u << (position_symbols - 1)) - 1;

static_assert(min_match_length == 3 && max_match_length == 256);
static_assert(first_match_symbol == 256); // every byte value is a literal
// Every distance of the window can be sent.
static_assert(window_size - 1 <= max_position);

// ---------------------------------------------------------------------------
// Field widths of the block head
// ---------------------------------------------------------------------------

inline constexpr unsigned block_size_bits = 16;
inline constexpr unsigned max_block_symbols = 1u << block_size_bits; // sent as 0
inline constexpr unsigned literal_count_bits = 9; // count and single value
inline constexpr unsigned short_count_bits = 5;   // of the pre-code and position code

// The pre-code's zero run follows its third length; the position code has
// none.
inline constexpr unsigned pre_zero_run_after = 3;
inline constexpr unsigned no_zero_run = 0;
inline constexpr unsigned zero_run_bits = 2;
inline constexpr unsigned max_zero_run = (1u << zero_run_bits) - 1;

// A length field: 3 bits, and at 7 one more bit for each further 1 bit.
inline constexpr unsigned length_field_bits = 3;
inline constexpr unsigned long_length_mark = (1u << length_field_bits) - 1;

// Bits a length field of `length` takes: 3 for 0..6; for 7 + m the three
// 1 bits, m further 1 bits and the closing 0 bit.
constexpr unsigned length_field_size(unsigned length)
{
    return length < long_length_mark ? length_field_bits
                                     : length_field_bits + (length - long_length_mark) + 1;
}

// Every count fits its field, so that a code can send all its lengths.
static_assert(literal_symbols <= (1u << literal_count_bits) - 1);
static_assert(pre_code_symbols <= (1u << short_count_bits) - 1);
static_assert(position_symbols <= (1u << short_count_bits) - 1);
static_assert(length_field_size(max_code_length) == 13);

// ---------------------------------------------------------------------------
// Pre-code symbols
// ---------------------------------------------------------------------------

inline constexpr unsigned pre_one_zero = 0;        // one length of 0
inline constexpr unsigned pre_short_zero_run = 1;  // a short run of zero lengths
inline constexpr unsigned pre_long_zero_run = 2;   // a long run of zero lengths
inline constexpr unsigned pre_first_length = 3;    // 3..18: a length of symbol - 2
inline constexpr unsigned pre_length_offset = pre_first_length - 1;

inline constexpr unsigned short_zero_run_bits = 4;
inline constexpr unsigned short_zero_run_base = 3;
inline constexpr unsigned short_zero_run_longest = short_zero_run_base + (1u << short_zero_run_bits) - 1;
inline constexpr unsigned long_zero_run_bits = 9;
inline constexpr unsigned long_zero_run_base = 20;
inline constexpr unsigned long_zero_run_longest = long_zero_run_base + (1u << long_zero_run_bits) - 1;

static_assert(short_zero_run_longest == 18 && long_zero_run_longest == 531);
// The length symbols give every code length, the longest being the last.
static_assert(pre_code_symbols - 1 - pre_length_offset == max_code_length);
