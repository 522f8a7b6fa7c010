// Deriving the look-up tables: every direct-table entry is copied with its
// symbol's meaning and length, and every tree it leads into is walked once
// to fill a sub-table.
#include "decode/fast_tables.h"

#include "common/per_run.h"
#include "decode/decoder_state.h"

#include <algorithm>

// One derivation: the code, the table it is made from, where it goes.
struct Derivation {
    uint32_t* fast;               // the look-up table being filled
    unsigned capacity;            // its number of entries
    unsigned used;                // entries filled so far (direct part first)
    unsigned symbol_count;        // the code's symbol count
    unsigned tree_bits;           // deepest walk a code may take below the direct table
    const Origin* origin;         // what filled the direct table
    uint32_t symbol_entries[literal_symbols]; // the entry of each symbol, with its length
};

static uint32_t literal_meaning(unsigned symbol)
{
    if (symbol < first_match_symbol)
        return symbol << fast_value_shift;
    return fast_match | ((symbol - match_length_offset) << fast_value_shift);
}

static uint32_t position_meaning(unsigned position_class)
{
    if (position_class == 0)
        return 0;
    uint32_t base = 1u << (position_class - 1);
    return (base << fast_value_shift) | ((position_class - 1) << fast_extra_shift);
}

static uint32_t symbol_entry(const Derivation& d, unsigned symbol)
{
    return d.symbol_entries[symbol];
}

// True when the walk may go on from `child`, reached after `level` steps.
static bool walk_goes_on(const Derivation& d, unsigned child, unsigned level)
{
    return level < d.tree_bits && node_of_table(child, d.symbol_count, *d.origin);
}

// Steps of the deepest walk below `node`, reached after `level` steps.
static unsigned tree_depth(const Derivation& d, unsigned node, unsigned level)
{
    unsigned deepest = level + 1;
    for (unsigned child : {decoder.left_child[node], decoder.right_child[node]})
        if (child >= d.symbol_count && walk_goes_on(d, child, level + 1))
            deepest = std::max(deepest, tree_depth(d, child, level + 1));
    return deepest;
}

// Fills the part of a sub-table of `depth` index bits below `node`, which
// the walk reaches after `level` steps taking the bits `prefix`.
static void fill_tree(const Derivation& d, uint32_t* sub, unsigned depth, unsigned node,
                      unsigned level, unsigned prefix)
{
    for (unsigned bit = 0; bit < 2; bit++) {
        unsigned child = bit ? decoder.right_child[node] : decoder.left_child[node];
        unsigned path = prefix * 2 + bit;
        unsigned span = 1u << (depth - level - 1);
        if (child < d.symbol_count)
            std::fill_n(sub + path * span, span, symbol_entry(d, child));
        else if (walk_goes_on(d, child, level + 1))
            fill_tree(d, sub, depth, child, level + 1, path);
        else
            std::fill_n(sub + path * span, span, fast_bad);
    }
}

// The entry for a direct-table value that is not a symbol.
static uint32_t tree_entry(Derivation& d, unsigned node)
{
    if (!node_of_table(node, d.symbol_count, *d.origin))
        return fast_bad;
    unsigned depth = tree_depth(d, node, 0);
    unsigned size = 1u << depth;
    if (d.used + size > d.capacity)
        return fast_bad; // cannot happen: see the size bounds in the header
    fill_tree(d, d.fast + d.used, depth, node, 0, 0);
    uint32_t entry = fast_subtable | (d.used << fast_value_shift) | (d.tree_bits - depth);
    d.used += size;
    return entry;
}

static void derive(Derivation& d, const uint16_t* table, unsigned table_size)
{
    d.used = table_size;
    for (unsigned i = 0; i < table_size; i++) {
        unsigned value = table[i];
        d.fast[i] = value < d.symbol_count ? symbol_entry(d, value) : tree_entry(d, value);
    }
}

// A position symbol's entry, reached through the `known` leading bits
// `prefix`, in joined form when its code bits lie within them and it takes
// any bits at all, else marked split (see the header).
static uint32_t join_position(uint32_t entry, unsigned prefix, unsigned known)
{
    if (entry & (fast_bad | fast_subtable))
        return entry;
    unsigned code_bits = entry & fast_length_mask;
    unsigned extra_bits = (entry >> fast_extra_shift) & fast_extra_mask;
    if (code_bits > known || code_bits + extra_bits == 0)
        return entry | fast_split;
    unsigned code = prefix >> (known - code_bits);
    uint32_t value = ((entry >> fast_value_shift) - (code << extra_bits)) & fast_position_mask;
    return (value << fast_value_shift) | (code_bits + extra_bits);
}

// Puts every symbol entry of the position table, direct or in a sub-table,
// in joined form where it can be.
static void join_positions()
{
    for (unsigned index = 0; index < short_table_size; index++) {
        uint32_t entry = decoder.position_fast[index];
        if (!(entry & fast_subtable)) {
            decoder.position_fast[index] = join_position(entry, index, short_index_bits);
            continue;
        }
        unsigned depth = short_tree_bits - (entry & fast_length_mask);
        unsigned start = entry >> fast_value_shift;
        unsigned size = 1u << depth;
        if (depth > short_tree_bits || start < short_table_size || size > position_fast_size - start)
            continue; // cannot happen: tree_entry makes sub-tables inside the table
        for (unsigned below = 0; below < size; below++)
            decoder.position_fast[start + below] =
                join_position(decoder.position_fast[start + below], (index << depth) | below, short_index_bits + depth);
    }
}

// One code's look-up table and what it is derived from.
struct FastCode {
    uint32_t* fast;                        // the look-up table
    unsigned capacity;                     // its number of entries
    unsigned symbol_count;                 // the code's symbol count
    unsigned tree_bits;                    // tree levels below the direct table
    const Origin* origin;                  // what filled the direct table
    const uint16_t* table;                 // the direct table
    unsigned table_size;                   // its number of entries
    const uint8_t* lengths;                // the code lengths
    uint32_t (*meaning)(unsigned symbol);  // a symbol's entry without its length
};

static void derive_fast(const FastCode& code)
{
    PER_RUN static Derivation d; // scratch, filled anew for every derivation
    d = {code.fast, code.capacity, 0, code.symbol_count, code.tree_bits, code.origin, {}};
    for (unsigned symbol = 0; symbol < code.symbol_count; symbol++)
        d.symbol_entries[symbol] = code.meaning(symbol) | code.lengths[symbol];
    derive(d, code.table, code.table_size);
}

void derive_fast_tables()
{
    derive_fast({decoder.literal_fast, literal_fast_size, literal_symbols, literal_tree_bits,
                 &decoder.literal_origin, decoder.literal_table, literal_table_size,
                 decoder.literal_lengths, literal_meaning});
    derive_fast({decoder.position_fast, position_fast_size, position_symbols, short_tree_bits,
                 &decoder.short_origin, decoder.short_table, short_table_size,
                 decoder.short_lengths, position_meaning});
    join_positions();
}
