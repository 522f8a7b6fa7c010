// Code construction for the block format: length-limited Huffman code
// lengths from symbol frequencies, and the canonical code of a set of code
// lengths exactly as the decoder assigns it.
#pragma once

#include "common/format/block_format.h" // max_code_length, the longest code the decoder takes

#include <cstdint>
#include <span>

namespace writer {

// Fills `lengths` (as many entries as `frequencies`) with the lengths of an
// optimal prefix code whose lengths are at most `max_length`, for the
// symbols of non-zero frequency; the others get 0.  With one used symbol it
// gets length 1 (the block head sends such a code as a single value).  The
// number of used symbols must not exceed 2^max_length.
void build_code_lengths(std::span<const uint32_t> frequencies, unsigned max_length,
                        std::span<uint8_t> lengths);

// The canonical code of `lengths` (shorter codes first, codes of one length
// in increasing symbol order, the first code all zeros), in 16-bit
// arithmetic as the decoder computes it, so that an overfull code gives the
// same (wrapped) bit patterns the decoder would see.  codes[s] holds the
// lengths[s] low bits of symbol s's code; lengths of 0 or above 16 get 0.
void canonical_codes(std::span<const uint8_t> lengths, std::span<uint16_t> codes);

// The Kraft sum of `lengths` scaled by 2^16: 65,536 for a complete code.
uint64_t kraft_sum(std::span<const uint8_t> lengths);

} // namespace writer
