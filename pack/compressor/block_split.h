// Choosing block boundaries by cost: each block sends its own codes, so a
// boundary pays off where the statistics of the symbols change enough to
// outweigh the cost of another block head.
#pragma once

#include "pack/compressor/writer_names.h"

#include <cstddef>
#include <span>
#include <vector>

namespace compressor {

struct SplitSettings {
    unsigned unit;      // symbols per step of the first choice (boundaries fall between units)
    unsigned max_units; // most units in one block (unit * max_units <= max_block_symbols)
    unsigned fine_unit; // each boundary is then moved in steps of this many symbols, up to a
                        // unit either way, to where it costs least (0: not moved; divides unit)
    bool exact_merge;   // afterwards merge neighbours whose exact cost says so
};

// The end index (into `symbols`) of every block, the last one symbols.size().
std::vector<size_t> split_blocks(std::span<const Symbol> symbols, const SplitSettings& settings);

// Exact bits of `symbols` as one block (head and data) with the quick head.
uint64_t exact_block_bits(std::span<const Symbol> symbols);

} // namespace compressor
