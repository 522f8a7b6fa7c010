// Parsing: turning a range of the input into literal and match symbols.
//
// The cost-based parse (method 1) prices every literal and match with a
// cost model and picks the cheapest path through the range; it is run
// several times over matches found once and kept in a MatchCache.  The lazy
// parse (method 2) and the greedy parse (method 3) take the longest match
// a hash chain gives, the lazy one deferring by a byte when the next match
// is longer.
#pragma once

#include "pack/compressor/writer_names.h"
#include "pack/compressor/match_finder.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace compressor {

// Estimated bits of each literal/length symbol and of each position class
// (its code and its extra bits).
struct CostModel {
    std::array<float, literal_symbols> literal;
    std::array<float, position_symbols> position;
};

// Costs from symbol frequencies (information content; unseen symbols are
// priced as rarer than the rarest seen one).
CostModel costs_from_frequencies(const LiteralFrequencies& literals, const PositionFrequencies& positions);

// Costs of the code lengths of a block head.
CostModel costs_from_head(const BlockHead& head);

// The matches at every position of [begin, end), found once.
class MatchCache {
public:
    // Primes a tree finder with [prime_begin, begin) and finds the matches
    // of [begin, end); matches end at `end` and take no byte of `hole`.
    void build(std::span<const uint8_t> data, uint32_t prime_begin, uint32_t begin, uint32_t end,
               unsigned max_depth, unsigned nice_length, Hole hole = {});

    // The matches at `pos`, in increasing length.
    std::span<const Match> at(uint32_t pos) const
    {
        uint32_t i = pos - begin_;
        return {matches_.data() + offsets_[i], matches_.data() + offsets_[i + 1]};
    }

private:
    uint32_t begin_ = 0;
    std::vector<uint32_t> offsets_; // start of each position's matches in matches_
    std::vector<Match> matches_;
};

// Takes the longest cached match wherever there is one (a starting point
// for the cost model).
void greedy_from_cache(std::span<const uint8_t> data, uint32_t begin, uint32_t end, const MatchCache& cache,
                       std::vector<Symbol>& out);

// Room the cheapest-path search reuses from call to call.
struct ParseSpace {
    std::vector<float> cost;   // cost[i]: bits of the cheapest path from position i to the end
    std::vector<Match> choice; // choice[i]: its first step (length 1: a literal)
};

// The cheapest parse of [begin, end) under `costs`, appended to `out`.
void optimal_parse(std::span<const uint8_t> data, uint32_t begin, uint32_t end, const MatchCache& cache,
                   const CostModel& costs, ParseSpace& space, std::vector<Symbol>& out);

struct ChainSettings {
    unsigned max_chain;   // candidates looked at per position
    unsigned nice_length; // a match this long is taken at once
    unsigned lazy_limit;  // lazy parse: no deferring once a match is this long
    unsigned good_length; // lazy parse: the look ahead takes a quarter of the candidates
                          // once the match is this long
    unsigned skip_after;  // after this many literals in a row, search only every second
                          // position until a match is taken (0: search every position)
    bool lazy;            // defer by a byte when the next match is longer
};

// The lazy or greedy parse of [begin, end), primed with [prime_begin, begin);
// no match takes a byte of `hole`.
void chain_parse(std::span<const uint8_t> data, uint32_t prime_begin, uint32_t begin, uint32_t end,
                 const ChainSettings& settings, std::vector<Symbol>& out, Hole hole = {});

// Turns every match of `symbols` (the parse of data[begin..]) that takes a
// byte of `hole` into the part of it that does not, when that is a match
// still, and literals.
std::vector<Symbol> outside_hole(std::span<const uint8_t> data, uint32_t begin, std::span<const Symbol> symbols,
                                 Hole hole);

} // namespace compressor
