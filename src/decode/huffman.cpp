// Block heads: reading the three codes, building their direct tables and
// trees, and decoding the pre-code's symbols within the block head.
//
// Data from the archive is untrusted here: every count, length and single
// value is checked against the arrays it indexes, and whatever the format
// cannot mean (more lengths than symbols, lengths above 16, single values
// outside the alphabet, zero runs past the last symbol, tree walks that
// leave the code) is reported as damaged data.
#include "decode/huffman.h"

#include "decode/bit_input.h"
#include "decode/decoder_state.h"
#include "decode/fast_tables.h"

#include <algorithm>


bool node_of_table(unsigned value, unsigned symbol_count, const Origin& origin)
{
    return value < child_array_size && origin.symbol_count == symbol_count &&
           decoder.node_build[value] == origin.build;
}

static Origin& origin_of(const uint16_t* table)
{
    return table == decoder.literal_table ? decoder.literal_origin : decoder.short_origin;
}

// ---------------------------------------------------------------------------
// Building a direct table and its trees
// ---------------------------------------------------------------------------

// Symbols per code length; a length above 16 is damaged data.
static void count_lengths(unsigned symbol_count, const uint8_t* lengths,
                          uint16_t (&count)[max_code_length + 1])
{
    for (unsigned symbol = 0; symbol < symbol_count; symbol++) {
        unsigned length = lengths[symbol]; // untrusted: read from the archive
        if (length > max_code_length)
            bad_file_data();
        if (length != 0)
            count[length]++;
    }
}

// Puts `symbol`, whose code of `length` bits starts with `code` (16 bits,
// first bit at the top), at the end of its path below the direct table,
// making the nodes that the path still lacks.
static void add_tree_code(uint16_t* table, unsigned index_bits, unsigned length, uint16_t code,
                          unsigned symbol, unsigned& next_node, uint64_t build)
{
    const uint16_t bit_mask = static_cast<uint16_t>(1u << (max_code_length - 1 - index_bits));
    uint16_t* slot = &table[code >> (max_code_length - index_bits)];
    for (unsigned level = index_bits; level < length; level++) {
        if (*slot == 0) {
            if (next_node >= child_array_size)
                bad_file_data(); // more nodes than the child arrays hold
            decoder.left_child[next_node] = 0;
            decoder.right_child[next_node] = 0;
            decoder.node_build[next_node] = build;
            *slot = static_cast<uint16_t>(next_node++);
        }
        unsigned node = *slot;
        if (node >= child_array_size)
            bad_file_data();
        slot = (code & bit_mask) ? &decoder.right_child[node] : &decoder.left_child[node];
        code = static_cast<uint16_t>(code << 1);
    }
    *slot = static_cast<uint16_t>(symbol);
}

void build_decode_table(unsigned symbol_count, const uint8_t* lengths, unsigned index_bits,
                        uint16_t* table, unsigned table_size)
{
    uint16_t count[max_code_length + 1] = {};
    count_lengths(symbol_count, lengths, count);

    // Canonical first codes, 16 bits wide; the weights of a complete code
    // (or of no code at all) add up to a multiple of 65,536.
    uint16_t start[max_code_length + 2] = {};
    for (unsigned length = 1; length <= max_code_length; length++)
        start[length + 1] = static_cast<uint16_t>(start[length] + (count[length] << (max_code_length - length)));
    if (start[max_code_length + 1] != 0)
        bad_file_data();

    const unsigned shift = max_code_length - index_bits;
    uint16_t weight[max_code_length + 1] = {};
    for (unsigned length = 1; length <= max_code_length; length++) {
        if (length <= index_bits) {
            start[length] = static_cast<uint16_t>(start[length] >> shift);
            weight[length] = static_cast<uint16_t>(1u << (index_bits - length));
        } else {
            weight[length] = static_cast<uint16_t>(1u << (max_code_length - length));
        }
    }

    // The entries from the first tree root on are cleared for the trees.
    unsigned first_root = start[index_bits + 1] >> shift;
    unsigned table_end = std::min(1u << index_bits, table_size);
    if (first_root != 0 && first_root < table_end)
        std::fill(table + first_root, table + table_end, 0);

    const uint64_t build = ++decoder.table_builds;
    unsigned next_node = symbol_count;
    bool filled = false;
    for (unsigned symbol = 0; symbol < symbol_count; symbol++) {
        unsigned length = lengths[symbol];
        if (length == 0)
            continue;
        filled = true;
        uint16_t code = start[length];
        uint16_t end = static_cast<uint16_t>(code + weight[length]);
        start[length] = end;
        if (length <= index_bits) {
            if (end > table_size)
                bad_file_data();
            std::fill(table + code, table + end, static_cast<uint16_t>(symbol));
        } else {
            add_tree_code(table, index_bits, length, code, symbol, next_node, build);
        }
    }
    // Lengths that are all 0 leave the table as it was, and with it its origin.
    if (filled)
        origin_of(table) = {symbol_count, build};
}

// Fills a direct table with a single value: every symbol of the code is
// that value, taking no bits.
static void fill_single_value(uint16_t* table, unsigned table_size, uint8_t* lengths,
                              unsigned symbol_count, unsigned value)
{
    if (value >= symbol_count) // untrusted: read from the archive
        bad_file_data();
    std::fill_n(lengths, symbol_count, 0);
    std::fill_n(table, table_size, static_cast<uint16_t>(value));
    origin_of(table) = {symbol_count, ++decoder.table_builds};
}

// ---------------------------------------------------------------------------
// Reading the lengths
// ---------------------------------------------------------------------------

// One length of a short code: 3 bits, and from 7 on one more for each
// further 1 bit, ended by a 0 bit (none after thirteen 1 bits).
static unsigned read_length_field()
{
    unsigned window = bit_window();
    unsigned length = window >> (bit_window_bits - length_field_bits);
    if (length == long_length_mark) {
        for (unsigned mask = 1u << (bit_window_bits - length_field_bits - 1); mask != 0 && (window & mask); mask >>= 1)
            length++;
    }
    advance_bits(length_field_size(length));
    if (length > max_code_length)
        bad_file_data();
    return length;
}

void read_short_lengths(unsigned symbol_count, unsigned count_bits, unsigned zero_run_after)
{
    unsigned count = read_bits(count_bits); // untrusted
    if (count == 0) {
        fill_single_value(decoder.short_table, short_table_size, decoder.short_lengths, symbol_count, read_bits(count_bits));
        return;
    }
    if (count > symbol_count)
        bad_file_data();
    unsigned i = 0;
    while (i < count) {
        decoder.short_lengths[i++] = static_cast<uint8_t>(read_length_field());
        if (i == zero_run_after) {
            unsigned zeros = read_bits(zero_run_bits);
            if (i + zeros > symbol_count)
                bad_file_data();
            std::fill_n(decoder.short_lengths + i, zeros, 0);
            i += zeros;
        }
    }
    std::fill(decoder.short_lengths + i, decoder.short_lengths + symbol_count, 0);
    build_decode_table(symbol_count, decoder.short_lengths, short_index_bits, decoder.short_table, short_table_size);
}

// One pre-code symbol, found by walking short_table and its tree.
static unsigned decode_pre_code()
{
    unsigned window = bit_window();
    unsigned symbol = decoder.short_table[window >> (bit_window_bits - short_index_bits)];
    unsigned mask = 1u << (bit_window_bits - short_index_bits - 1);
    for (unsigned level = 0; symbol >= pre_code_symbols; level++) {
        if (level == short_tree_bits || !node_of_table(symbol, pre_code_symbols, decoder.short_origin))
            bad_file_data();
        symbol = (window & mask) ? decoder.right_child[symbol] : decoder.left_child[symbol];
        mask >>= 1;
    }
    advance_bits(decoder.short_lengths[symbol]);
    return symbol;
}

void read_literal_lengths()
{
    unsigned count = read_bits(literal_count_bits); // untrusted
    if (count == 0) {
        fill_single_value(decoder.literal_table, literal_table_size, decoder.literal_lengths, literal_symbols,
                          read_bits(literal_count_bits));
        return;
    }
    if (count > literal_symbols)
        bad_file_data();
    unsigned i = 0;
    while (i < count) {
        unsigned symbol = decode_pre_code();
        if (symbol >= pre_first_length) {
            decoder.literal_lengths[i++] = static_cast<uint8_t>(symbol - pre_length_offset);
            continue;
        }
        unsigned zeros = symbol == pre_one_zero ? 1
            : symbol == pre_short_zero_run ? read_bits(short_zero_run_bits) + short_zero_run_base
                                           : read_bits(long_zero_run_bits) + long_zero_run_base;
        if (i + zeros > literal_symbols)
            bad_file_data();
        std::fill_n(decoder.literal_lengths + i, zeros, 0);
        i += zeros;
    }
    std::fill(decoder.literal_lengths + i, decoder.literal_lengths + literal_symbols, 0);
    build_decode_table(literal_symbols, decoder.literal_lengths, literal_index_bits, decoder.literal_table, literal_table_size);
}

void read_block_head()
{
    decoder.block_remaining = static_cast<uint16_t>(read_bits(block_size_bits));
    read_short_lengths(pre_code_symbols, short_count_bits, pre_zero_run_after);
    read_literal_lengths();
    read_short_lengths(position_symbols, short_count_bits, no_zero_run);
    derive_fast_tables();
}

// ---------------------------------------------------------------------------
// Single symbols
// ---------------------------------------------------------------------------

void start_decoder(const char* key)
{
    decoder.block_remaining = 0;
    start_bit_input(key);
}
