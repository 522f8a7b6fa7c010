// The LZMA coder of LZMA2 chunks: a sequence of symbols, each a literal
// byte (coded by the previous byte and the position, and after a match
// against the byte the last distance points at), a match with a new
// distance, a rep (a match at one of the last four distances) or a short
// rep (one byte at the last distance), written into the dictionary ring.
//
// A chunk's output ends exactly at its unpacked size and its input exactly
// at its packed size; a match running past the chunk, a distance reaching
// before the first byte since the dictionary reset, data read past the
// chunk or a range code not ending at 0 make the chunk corrupt.
#include "decode/lzma2_range.h"
#include "decode/lzma2_state.h"
#include "decode/match_copy.h"

#include <cstring>

namespace {

inline constexpr unsigned properties_lc_count = 9; // lc 0..8 in the properties byte
inline constexpr unsigned properties_lp_count = 5; // lp 0..4
inline constexpr unsigned properties_pb_count = 5; // pb 0..4
inline constexpr unsigned state_after_match = 7;   // a match after a literal state; 10 after others
inline constexpr unsigned state_after_match_late = 10;
inline constexpr unsigned state_after_rep = 8;
inline constexpr unsigned state_after_short_rep = 9;
inline constexpr unsigned state_after_rep_late = 11; // a rep or short rep after a match state
inline constexpr unsigned literal_symbols = 0x100;
// The coding state after a literal, by the state before it.
inline constexpr uint8_t state_after_literal[lzma_states] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
inline constexpr unsigned length_mid_base = lzma_min_match + (1u << lzma_length_low_bits);
inline constexpr unsigned length_high_base = length_mid_base + (1u << lzma_length_mid_bits);

LZMA2_HOT unsigned decode_length(RangeDecoder& rc, LzmaLengthProbabilities& p, unsigned position_state)
{
    if (range_bit(rc, p.choice) == 0)
        return lzma_min_match + range_tree(rc, p.low[position_state], lzma_length_low_bits);
    if (range_bit(rc, p.choice2) == 0)
        return length_mid_base + range_tree(rc, p.mid[position_state], lzma_length_mid_bits);
    return length_high_base + range_tree(rc, p.high, lzma_length_high_bits);
}

// A new match's distance less one, by its length.
uint32_t decode_distance(RangeDecoder& rc, unsigned length)
{
    LzmaProbabilities& p = lzma2.probabilities;
    unsigned length_state = length - lzma_min_match;
    if (length_state >= lzma_distance_states)
        length_state = lzma_distance_states - 1;
    unsigned slot = range_tree(rc, p.slot[length_state], lzma_slot_bits);
    if (slot < lzma_first_coded_slot)
        return slot;
    // The slot gives the top two bits and the number of bits below them.
    unsigned low_bits = (slot >> 1) - 1;
    uint32_t distance = (2u | (slot & 1)) << low_bits;
    if (slot < lzma_first_direct_slot)
        return distance + range_reverse_tree(rc, p.special + distance - slot, low_bits);
    distance += range_direct(rc, low_bits - lzma_align_bits) << lzma_align_bits;
    return distance + range_reverse_tree(rc, p.align, lzma_align_bits);
}

// A rep of the second, third or fourth last distance: it moves to the
// front, the ones before it one place back.
inline void take_older_distance(RangeDecoder& rc, unsigned state, uint32_t& rep0, uint32_t& rep1, uint32_t& rep2,
                                uint32_t& rep3)
{
    LzmaProbabilities& p = lzma2.probabilities;
    uint32_t distance;
    if (range_bit(rc, p.is_rep1[state]) == 0) {
        distance = rep1;
    } else {
        if (range_bit(rc, p.is_rep2[state]) == 0) {
            distance = rep2;
        } else {
            distance = rep3;
            rep3 = rep2;
        }
        rep2 = rep1;
    }
    rep1 = rep0;
    rep0 = distance;
}

// A literal; after a match state its bits are first coded against those of
// `match_byte` until one differs.
unsigned decode_literal(RangeDecoder& rc, uint16_t* probabilities, unsigned state, unsigned match_byte)
{
    unsigned symbol = 1;
    if (state >= lzma_literal_states) {
        do {
            unsigned match_bit = (match_byte >> 7) & 1;
            match_byte <<= 1;
            unsigned bit = range_bit_unpredictable(rc, probabilities[((1 + match_bit) << 8) + symbol]);
            symbol = (symbol << 1) | bit;
            if (bit != match_bit)
                break;
        } while (symbol < literal_symbols);
    }
    while (symbol < literal_symbols)
        symbol = (symbol << 1) | range_bit_unpredictable(rc, probabilities[symbol]);
    return symbol - literal_symbols;
}

// The ring index `distance` + 1 bytes before `position` (distance below
// the ring's size).
inline uint32_t ring_source(uint32_t position, uint32_t distance, uint32_t size)
{
    return position > distance ? position - distance - 1 : position + size - distance - 1;
}

// Copies `count` bytes to `position` from `distance` + 1 bytes before it,
// as a copy byte after byte does; the write stays below the ring's end,
// the source wraps at it.
inline void copy_in_ring(uint8_t* ring, uint32_t size, uint32_t position, uint32_t distance, uint32_t count)
{
    uint32_t source = ring_source(position, distance, size);
    if (source < position) {
        copy_match(ring + position, distance + 1, count);
        return;
    }
    while (count > 0) {
        uint32_t run = size - source < count ? size - source : count;
        copy_run(ring + position, ring + source, run);
        position += run;
        count -= run;
        source = 0;
    }
}

} // namespace

bool lzma2_set_properties(uint8_t byte)
{
    if (byte >= properties_lc_count * properties_lp_count * properties_pb_count)
        return false;
    unsigned lc = byte % properties_lc_count;
    unsigned lp = byte / properties_lc_count % properties_lp_count;
    unsigned pb = byte / (properties_lc_count * properties_lp_count);
    if (lc + lp > lzma_max_literal_bits)
        return false;
    lzma2.literal_context_bits = lc;
    lzma2.literal_position_bits = lp;
    lzma2.position_bits = pb;
    return true;
}

void lzma2_reset_state()
{
    lzma2.coding_state = 0;
    for (uint32_t& distance : lzma2.distances)
        distance = 0;
    // The record holds nothing but 16-bit probabilities.
    static_assert(sizeof(LzmaProbabilities) % sizeof(uint16_t) == 0);
    uint16_t* all = reinterpret_cast<uint16_t*>(&lzma2.probabilities);
    for (size_t i = 0; i < sizeof(LzmaProbabilities) / sizeof(uint16_t); i++)
        all[i] = probability_half;
}

bool lzma2_begin_chunk()
{
    if (lzma2.input[0] != 0)
        return false;
    lzma2.range = range_start;
    lzma2.code = 0;
    for (unsigned i = 1; i < range_init_bytes; i++)
        lzma2.code = (lzma2.code << 8) | lzma2.input[i];
    lzma2.input_used = range_init_bytes;
    lzma2.pending = 0;
    return true;
}

ChunkProgress lzma2_continue_chunk(uint32_t budget)
{
    const uint8_t* end = lzma2.input + lzma2.chunk_packed;
    RangeDecoder rc{lzma2.range, lzma2.code, lzma2.input + lzma2.input_used};

    LzmaProbabilities& p = lzma2.probabilities;
    uint8_t* ring = lzma2.dictionary;
    const uint32_t size = lzma2.dictionary_size;
    const unsigned lc = lzma2.literal_context_bits;
    const uint32_t lp_mask = (1u << lzma2.literal_position_bits) - 1;
    const uint32_t pb_mask = (1u << lzma2.position_bits) - 1;
    uint32_t position = lzma2.position;
    uint32_t position_base = lzma2.position_base;
    bool full = lzma2.dictionary_full;
    unsigned state = lzma2.coding_state;
    uint32_t rep0 = lzma2.distances[0], rep1 = lzma2.distances[1];
    uint32_t rep2 = lzma2.distances[2], rep3 = lzma2.distances[3];
    uint32_t left = budget;             // bytes still to make in this call
    uint32_t pending = lzma2.pending;   // bytes of the current match still to copy
    bool damaged = true;

    for (;;) {
        if (position == size) {
            lzma2.position = position;
            lzma2_wrap();
            position = 0;
            position_base = lzma2.position_base;
            full = true;
        }
        if (left == 0) {
            damaged = false;
            break;
        }
        if (pending > 0) {
            uint32_t count = pending < left ? pending : left;
            if (count > size - position)
                count = size - position;
            copy_in_ring(ring, size, position, rep0, count);
            position += count;
            left -= count;
            pending -= count;
            continue;
        }
        uint32_t coded_position = position + position_base;
        unsigned position_state = coded_position & pb_mask;
        if (range_bit(rc, p.is_match[state][position_state]) == 0) {
            unsigned previous = ring[(position > 0 ? position : size) - 1];
            uint16_t* coder = p.literal + lzma_literal_coder_size *
                                              (((coded_position & lp_mask) << lc) + (previous >> (8 - lc)));
            unsigned match_byte = state >= lzma_literal_states ? ring[ring_source(position, rep0, size)] : 0;
            unsigned byte = decode_literal(rc, coder, state, match_byte);
            if (rc.in > end)
                break;
            ring[position++] = static_cast<uint8_t>(byte);
            left--;
            state = state_after_literal[state];
            continue;
        }
        unsigned length;
        if (range_bit(rc, p.is_rep[state]) == 0) {
            length = decode_length(rc, p.match_length, position_state);
            state = state < lzma_literal_states ? state_after_match : state_after_match_late;
            uint32_t distance = decode_distance(rc, length);
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance;
        } else {
            if (!full && position == 0)
                break; // nothing to repeat yet
            if (range_bit(rc, p.is_rep0[state]) == 0) {
                if (range_bit(rc, p.is_rep0_long[state][position_state]) == 0) {
                    state = state < lzma_literal_states ? state_after_short_rep : state_after_rep_late;
                    if (rc.in > end)
                        break;
                    ring[position] = ring[ring_source(position, rep0, size)];
                    position++;
                    left--;
                    continue;
                }
            } else {
                take_older_distance(rc, state, rep0, rep1, rep2, rep3);
            }
            length = decode_length(rc, p.rep_length, position_state);
            state = state < lzma_literal_states ? state_after_rep : state_after_rep_late;
        }
        // Only bytes written since the dictionary reset may be repeated
        // (this also turns away the end marker's distance).
        if (rc.in > end || rep0 >= (full ? size : position))
            break;
        pending = length;
    }

    lzma2.position = position;
    lzma2.coding_state = state;
    lzma2.distances[0] = rep0;
    lzma2.distances[1] = rep1;
    lzma2.distances[2] = rep2;
    lzma2.distances[3] = rep3;
    lzma2.range = rc.range;
    lzma2.code = rc.code;
    lzma2.input_used = static_cast<uint32_t>(rc.in - lzma2.input);
    lzma2.pending = pending;
    if (damaged)
        return ChunkProgress::corrupt;
    lzma2.chunk_left -= budget;
    // A chunk ends between symbols, with its data and a range code of 0.
    if (lzma2.chunk_left == 0 && (pending > 0 || rc.in != end || rc.code != 0))
        return ChunkProgress::corrupt;
    lzma2_flush();
    return lzma2.chunk_left == 0 ? ChunkProgress::whole : ChunkProgress::paused;
}
