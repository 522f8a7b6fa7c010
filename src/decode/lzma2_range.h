// The range decoder of LZMA chunks: bits coded against adaptive 11-bit
// probabilities, bit trees of them (most significant bit first, or least
// significant first for the reverse trees of distances) and bits of even
// chance.  Each bit decoded reads at most one byte; the caller checks how
// far the reads went (see lzma2_input_margin).
//
// Everything here is forced inline, also where the module is built for
// size: called, each would keep the decoder's range and code in memory.
// Not on 64-bit POWER, where every inlined copy carries the function's
// table-of-contents set-up and the copies would take 2 KB of a module
// that is already the largest: there the compiler chooses.
#pragma once

#include <cstdint>

#if defined(__powerpc64__)
#define LZMA2_HOT inline
#else
#define LZMA2_HOT [[gnu::always_inline]] inline
#endif

inline constexpr unsigned probability_bits = 11;
inline constexpr uint32_t probability_one = 1u << probability_bits;
inline constexpr uint16_t probability_half = probability_one / 2;
inline constexpr unsigned probability_move_bits = 5; // adaptation speed
inline constexpr uint32_t range_top = 1u << 24;     // below this the range takes another byte
inline constexpr uint32_t range_start = 0xFFFFFFFFu; // the range at a chunk's start
inline constexpr unsigned range_init_bytes = 5;      // a chunk's data starts with 0 and the code

// Held in registers by the chunk decoder.
struct RangeDecoder {
    uint32_t range;    // width of the interval
    uint32_t code;     // the input's place in it
    const uint8_t* in; // next input byte
};

LZMA2_HOT void range_normalize(RangeDecoder& rc)
{
    if (rc.range < range_top) {
        rc.range <<= 8;
        rc.code = (rc.code << 8) | *rc.in++;
    }
}

LZMA2_HOT unsigned range_bit(RangeDecoder& rc, uint16_t& probability)
{
    uint32_t bound = (rc.range >> probability_bits) * probability;
    unsigned bit;
    if (rc.code < bound) {
        rc.range = bound;
        probability += (probability_one - probability) >> probability_move_bits;
        bit = 0;
    } else {
        rc.range -= bound;
        rc.code -= bound;
        probability -= probability >> probability_move_bits;
        bit = 1;
    }
    range_normalize(rc);
    return bit;
}

// The same without a branch on the bit, for bits of the literals, which
// follow no pattern a branch predictor could learn: the bit's mask chooses
// the new range, code and probability.  For a 1 bit the probability loses
// p >> 5; for a 0 bit it gains (2048 - p) >> 5, which is -((p - 2017) >> 5)
// with the shift taken arithmetically.
inline constexpr int32_t probability_gain_offset = probability_one - (1 << probability_move_bits) + 1;
LZMA2_HOT unsigned range_bit_unpredictable(RangeDecoder& rc, uint16_t& probability)
{
    uint32_t bound = (rc.range >> probability_bits) * probability;
    uint32_t mask = rc.code < bound ? 0u : ~0u; // all ones for a 1 bit
    rc.range = (bound & ~mask) | ((rc.range - bound) & mask);
    rc.code -= bound & mask;
    int32_t moved = static_cast<int32_t>(probability) - static_cast<int32_t>(probability_gain_offset & ~mask);
    probability = static_cast<uint16_t>(probability - (moved >> probability_move_bits));
    range_normalize(rc);
    return mask & 1;
}

// `bits` bits through a tree of 2^bits probabilities (index 0 unused).
LZMA2_HOT unsigned range_tree(RangeDecoder& rc, uint16_t* probabilities, unsigned bits)
{
    unsigned node = 1;
    for (unsigned i = 0; i < bits; i++)
        node = (node << 1) | range_bit_unpredictable(rc, probabilities[node]);
    return node - (1u << bits);
}

// The same with the first bit decoded the lowest of the result.
LZMA2_HOT unsigned range_reverse_tree(RangeDecoder& rc, uint16_t* probabilities, unsigned bits)
{
    unsigned node = 1;
    unsigned result = 0;
    for (unsigned i = 0; i < bits; i++) {
        unsigned bit = range_bit_unpredictable(rc, probabilities[node]);
        node = (node << 1) | bit;
        result |= bit << i;
    }
    return result;
}

// `bits` (1 or more) bits of even chance, most significant first.  The
// subtraction's sign tells the bit, so that a code at or above the range
// (damaged data) still decodes as it does everywhere.
inline uint32_t range_direct(RangeDecoder& rc, unsigned bits)
{
    uint32_t result = 0;
    do {
        rc.range >>= 1;
        rc.code -= rc.range;
        uint32_t mask = 0u - (rc.code >> 31); // all ones for a 0 bit
        rc.code += rc.range & mask;
        result = (result << 1) + (mask + 1);
        range_normalize(rc);
    } while (--bits > 0);
    return result;
}
