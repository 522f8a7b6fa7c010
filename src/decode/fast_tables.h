// Look-up tables for the literal/length and position codes, derived after
// every block head from the direct tables and trees of huffman.h.
//
// Each entry answers, for the bits at the front of the window, what the
// direct table and tree walk give: the symbol's meaning and the number of
// bits to drop.  Where the direct table leads into a tree, the entry points
// to a sub-table indexed by the next bits (as many as the tree is deep), so
// that any code is found in at most two look-ups.  Because the entries are
// made by walking the very tables the format defines, they give the same
// result for every table, also one left behind by an earlier block; windows
// whose walk leaves the code (a node that another code or an older build
// made, or a walk deeper than 16 bits) get an entry that reports damaged
// data.
#pragma once

#include "decode/bit_input.h"
#include "decode/huffman.h"

#include <cstdint>

// Entry layout.
// The length takes the low six bits, so that a shift of a 64-bit word by
// the entry itself drops the code's bits.
inline constexpr uint32_t fast_length_mask = 0x3F; // bits 0-5: bits the code uses (sub-table: index shift)
inline constexpr unsigned fast_extra_shift = 6;     // bits 6-9: extra bits of a position class
inline constexpr uint32_t fast_extra_mask = 0xF;
inline constexpr uint32_t fast_match = 1u << 10;    // literal/length code: a match
inline constexpr uint32_t fast_subtable = 1u << 11; // value is where a sub-table starts
inline constexpr uint32_t fast_bad = 1u << 12;      // this window is damaged data
inline constexpr uint32_t fast_split = 1u << 13;    // position code: taken in two steps (below)
inline constexpr unsigned fast_value_shift = 16;    // bits 16-31: literal byte, match length,
                                                    // position base or sub-table start
// A position entry whose code bits all lie in the bits that lead to it
// (every entry of a table built from its lengths, but none that takes no
// bits at all) is joined: bits 0-5 hold the code's bits plus its extra
// bits, and the value is the class's base less those leading code bits
// moved up past the extra bits, modulo 2^16.  The top bits that many, plus
// the value, are then the position modulo 2^16.  Any other position entry
// carries fast_split and keeps the code's bits, extra bits and base apart.
inline constexpr uint32_t fast_position_mask = 0xFFFF;

// Tree levels below each direct table.
inline constexpr unsigned literal_tree_bits = max_code_length - literal_index_bits;
inline constexpr unsigned short_tree_bits = max_code_length - short_index_bits;

// One build makes at most child_array_size - 510 literal nodes, so at most
// that many sub-tables of up to 16 entries.  A position code that passes the
// completeness test is a complete code of at most 17 symbols, with at most
// 16 inner nodes and so at most 16 sub-tables of up to 256 entries.
inline constexpr unsigned literal_fast_size =
    literal_table_size + ((child_array_size - literal_symbols) << literal_tree_bits);
inline constexpr unsigned position_fast_size =
    short_table_size + ((position_symbols - 1) << short_tree_bits);
static_assert(literal_fast_size == 12240 && position_fast_size == 4352);
static_assert(literal_fast_size <= (1u << (32 - fast_value_shift)), "sub-table starts fit the value field");
static_assert(max_code_length <= fast_length_mask && 15 <= fast_extra_mask);
// A joined entry's bits (a code and its extra bits) fit the length field, and
// every position (the largest base plus its extra bits) the value field.
static_assert(2 * max_code_length - 1 <= fast_length_mask);
static_assert((1u << (position_symbols - 2)) * 2 - 1 <= fast_position_mask);

// Derives both look-up tables from the codes of the block head just read.
void derive_fast_tables();

// The entry for the bits at the front of `in` (which must hold 16 bits) in
// a look-up table whose direct part `entry` came from, `tree_bits` being
// the depth of its trees: the sub-table's entry when `entry` leads into
// one, else `entry`.  The result may carry fast_bad.
inline uint32_t subtable_entry(const uint32_t* fast, unsigned tree_bits, const BitReader& in, uint32_t entry)
{
    if (entry & fast_subtable) {
        unsigned below = peek_bits(in, max_code_length) & ((1u << tree_bits) - 1);
        entry = fast[(entry >> fast_value_shift) + (below >> (entry & fast_length_mask))];
    }
    return entry;
}

// A position from a joined entry (not fast_split, fast_subtable or
// fast_bad), all its bits then dropped; `in` must hold 31 bits.
inline unsigned take_joined_position(BitReader& in, uint32_t entry)
{
    unsigned taken = entry & fast_length_mask; // 1 to 31
    unsigned position = (peek_bits(in, taken) + (entry >> fast_value_shift)) & fast_position_mask;
    drop_bits(in, taken);
    return position;
}

// A position from its entry, joined or split: the class's base plus its
// extra bits, all of which are then dropped; `in` must hold 31 bits.
inline unsigned take_position(BitReader& in, uint32_t entry)
{
    if (!(entry & fast_split))
        return take_joined_position(in, entry);
    unsigned code_bits = entry & fast_length_mask;
    unsigned extra_bits = (entry >> fast_extra_shift) & fast_extra_mask;
    unsigned position = (entry >> fast_value_shift) + bits_after(in, code_bits, extra_bits);
    drop_bits(in, code_bits + extra_bits);
    return position;
}
