// The parses: cost-based over cached matches, lazy and greedy over hash chains.
#include "pack/compressor/parse.h"

#include "pack/compressor/writer_names.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace compressor {

namespace {

// A 3-byte match further back than this costs more than its literals.
constexpr unsigned far_short_match = 8192;

// Cost-model prices, in bits: a symbol not seen in the statistics costs this
// much more than one seen once; codes without statistics get flat prices;
// beside a single-value code every other symbol gets the last price.
constexpr float unseen_penalty = 2.0f;
constexpr float flat_literal_cost = 9.0f;
constexpr float flat_position_cost = 4.0f;
constexpr float outside_single_value_cost = 12.0f;

Symbol match_symbol(Match m) { return Symbol::match(m.length, m.position); }

bool worth_taking(Match m) { return m.length > 3 || (m.length == 3 && m.position < far_short_match); }

// A rough worth of a match for the lazy parse: four per byte covered, less
// about the bits its position takes.
int lazy_score(Match m) { return 4 * static_cast<int>(m.length) - static_cast<int>(position_class(m.position)); }

} // namespace

CostModel costs_from_frequencies(const LiteralFrequencies& literals, const PositionFrequencies& positions)
{
    CostModel costs;
    auto fill = [](std::span<const uint32_t> counts, std::span<float> out, float unseen_default) {
        uint64_t total = 0;
        for (uint32_t c : counts)
            total += c;
        if (total == 0) {
            std::fill(out.begin(), out.end(), unseen_default);
            return;
        }
        const float log_total = std::log2(static_cast<float>(total));
        for (size_t s = 0; s < counts.size(); ++s)
            out[s] = counts[s] ? log_total - std::log2(static_cast<float>(counts[s]))
                               : std::min(log_total, static_cast<float>(max_code_length)) + unseen_penalty;
    };
    fill(literals, costs.literal, flat_literal_cost);
    fill(positions, costs.position, flat_position_cost);
    for (unsigned c = 0; c < position_symbols; ++c)
        costs.position[c] += static_cast<float>(position_extra_bits(c));
    return costs;
}

CostModel costs_from_head(const BlockHead& head)
{
    CostModel costs;
    auto fill = [](const CodeHead& code, std::span<float> out) {
        unsigned longest = 0;
        for (size_t s = 0; s < out.size(); ++s)
            longest = std::max(longest, code.length_of(static_cast<unsigned>(s)));
        for (size_t s = 0; s < out.size(); ++s) {
            unsigned length = code.length_of(static_cast<unsigned>(s));
            if (code.single)
                out[s] = s == code.single_value ? 0.0f : outside_single_value_cost;
            else
                out[s] = length ? static_cast<float>(length) : static_cast<float>(longest) + unseen_penalty;
        }
    };
    fill(head.literal, costs.literal);
    fill(head.position, costs.position);
    for (unsigned c = 0; c < position_symbols; ++c)
        costs.position[c] += static_cast<float>(position_extra_bits(c));
    return costs;
}

// Keeps of the `n` matches at `pos` (in increasing length) the part of
// each that takes no byte of `hole`, in increasing length still; returns
// how many are kept.
static unsigned keep_outside_hole(Match* found, unsigned n, uint32_t pos, Hole hole)
{
    unsigned kept = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned length = hole.allowed(pos - found[i].position - 1, found[i].length);
        if (length >= min_match_length && (kept == 0 || length > found[kept - 1].length))
            found[kept++] = {static_cast<uint16_t>(length), found[i].position};
    }
    return kept;
}

void MatchCache::build(std::span<const uint8_t> data, uint32_t prime_begin, uint32_t begin, uint32_t end,
                       unsigned max_depth, unsigned nice_length, Hole hole)
{
    begin_ = begin;
    offsets_.assign(size_t{end - begin} + 1, 0);
    matches_.clear();
    matches_.reserve(size_t{end - begin} * 2);
    TreeMatchFinder finder(data, max_depth, nice_length);
    for (uint32_t pos = prime_begin; pos < begin; ++pos)
        if (hole.allowed(pos, min_match_length) == min_match_length) // no source in the hole
            finder.skip(pos);
    Match found[max_match_length];
    for (uint32_t pos = begin; pos < end;) {
        offsets_[pos - begin] = static_cast<uint32_t>(matches_.size());
        unsigned n = finder.find(pos, end - pos, found);
        if (hole.begin < hole.end)
            n = keep_outside_hole(found, n, pos, hole);
        matches_.insert(matches_.end(), found, found + n);
        ++pos;
        // Inside a long match, positions only join the trees: a parse takes
        // the long match, and searching each of them would cost much for little.
        if (n > 0 && found[n - 1].length >= nice_length) {
            uint32_t skip_end = pos + found[n - 1].length - 1;
            for (; pos < skip_end; ++pos) {
                offsets_[pos - begin] = static_cast<uint32_t>(matches_.size());
                finder.skip(pos);
            }
        }
    }
    offsets_[end - begin] = static_cast<uint32_t>(matches_.size());
}

void greedy_from_cache(std::span<const uint8_t> data, uint32_t begin, uint32_t end, const MatchCache& cache,
                       std::vector<Symbol>& out)
{
    for (uint32_t pos = begin; pos < end;) {
        std::span<const Match> matches = cache.at(pos);
        if (!matches.empty() && worth_taking(matches.back())) {
            out.push_back(match_symbol(matches.back()));
            pos += matches.back().length;
        } else {
            out.push_back(Symbol::literal(data[pos]));
            ++pos;
        }
    }
}

namespace {

// Four prices at once: the cheapest-path search compares many match
// lengths at every position, and these compare four of them per step,
// keeping the first length of the least price in each lane.
using Prices = float __attribute__((vector_size(16)));
using Lengths = int32_t __attribute__((vector_size(16)));
constexpr unsigned prices_width = 4;

Prices load_prices(const float* p)
{
    Prices v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The least of length_cost[j] + path_cost[j] for j in [first, last] and
// the first j that gives it; last - first + 1 >= prices_width.
std::pair<float, unsigned> least_sum(const float* length_cost, const float* path_cost, unsigned first, unsigned last)
{
    Prices least = load_prices(length_cost + first) + load_prices(path_cost + first);
    Lengths at = Lengths{0, 1, 2, 3} + static_cast<int32_t>(first);
    Lengths j = at;
    for (unsigned next = first + prices_width; next <= last; next += prices_width) {
        // The last step may overlap the one before: a length seen twice
        // keeps its first place, since equal prices do not replace it.
        const unsigned from = std::min(next, last + 1 - prices_width);
        j += static_cast<int32_t>(from - (next - prices_width));
        Prices price = load_prices(length_cost + from) + load_prices(path_cost + from);
        auto lower = price < least;
        least = lower ? price : least;
        at = lower ? j : at;
    }
    float best = least[0];
    unsigned best_at = static_cast<unsigned>(at[0]);
    for (unsigned lane = 1; lane < prices_width; ++lane)
        if (least[lane] < best || (least[lane] == best && static_cast<unsigned>(at[lane]) < best_at)) {
            best = least[lane];
            best_at = static_cast<unsigned>(at[lane]);
        }
    return {best, best_at};
}

} // namespace

void optimal_parse(std::span<const uint8_t> data, uint32_t begin, uint32_t end, const MatchCache& cache,
                   const CostModel& costs, ParseSpace& space, std::vector<Symbol>& out)
{
    const uint32_t n = end - begin;
    std::vector<float>& cost = space.cost;
    std::vector<Match>& choice = space.choice; // length 1: a literal
    cost.resize(size_t{n} + 1);
    choice.resize(n);
    cost[n] = 0.0f;
    const float* length_cost = costs.literal.data() + match_length_offset; // by match length
    for (uint32_t i = n; i-- > 0;) {
        float best = costs.literal[data[begin + i]] + cost[i + 1];
        Match chosen{1, 0};
        const unsigned room = std::min<uint32_t>(n - i, max_match_length);
        const float* path = cost.data() + i; // path[length]: the rest after a match of that length
        unsigned length = min_match_length;
        for (Match m : cache.at(begin + i)) {
            const unsigned top = std::min<unsigned>(m.length, room);
            const float position_cost = costs.position[position_class(m.position)];
            if (top < length + prices_width) { // a short stretch: one length at a time
                for (; length <= top; ++length) {
                    const float c = length_cost[length] + path[length] + position_cost;
                    if (c < best) {
                        best = c;
                        chosen = {static_cast<uint16_t>(length), m.position};
                    }
                }
            } else {
                const auto [least, at] = least_sum(length_cost, path, length, top);
                if (least + position_cost < best) {
                    best = least + position_cost;
                    chosen = {static_cast<uint16_t>(at), m.position};
                }
                length = top + 1;
            }
            if (top == room)
                break;
        }
        cost[i] = best;
        choice[i] = chosen;
    }
    for (uint32_t i = 0; i < n;) {
        Match m = choice[i];
        if (m.length == 1) {
            out.push_back(Symbol::literal(data[begin + i]));
            ++i;
        } else {
            out.push_back(match_symbol(m));
            i += m.length;
        }
    }
}

void chain_parse(std::span<const uint8_t> data, uint32_t prime_begin, uint32_t begin, uint32_t end,
                 const ChainSettings& settings, std::vector<Symbol>& out, Hole hole)
{
    ChainMatchFinder finder(data, settings.nice_length, hole);
    for (uint32_t pos = prime_begin; pos < begin; ++pos)
        if (hole.allowed(pos, min_match_length) == min_match_length) // no source in the hole
            finder.insert(pos);
    auto find_and_insert = [&](uint32_t pos, unsigned max_chain) {
        return finder.find_and_insert(pos, end - pos, max_chain);
    };
    auto take_match = [&](Match m, uint32_t pos, uint32_t inserted_up_to) {
        out.push_back(match_symbol(m));
        for (uint32_t p = inserted_up_to; p < pos + m.length; ++p)
            finder.insert(p);
        return pos + m.length;
    };

    uint32_t pos = begin;
    Match current = find_and_insert(pos, settings.max_chain); // the match at pos (inserted)
    unsigned literals_in_a_row = 0;
    while (pos < end) {
        if (current.length < min_match_length || !worth_taking(current)) {
            out.push_back(Symbol::literal(data[pos]));
            ++pos;
            // Deep in a stretch of literals, every second position is only
            // made a candidate: a repeat is then found a byte later at most.
            if (settings.skip_after != 0 && ++literals_in_a_row >= settings.skip_after && pos + 1 < end) {
                finder.insert(pos);
                out.push_back(Symbol::literal(data[pos]));
                ++pos;
            }
            if (pos < end)
                current = find_and_insert(pos, settings.max_chain);
            continue;
        }
        literals_in_a_row = 0;
        if (settings.lazy && current.length < settings.lazy_limit && pos + 1 < end) {
            // Look a byte ahead, with less effort once the match is good.
            unsigned chain = current.length >= settings.good_length ? settings.max_chain / 4 + 1 : settings.max_chain;
            Match next = find_and_insert(pos + 1, chain);
            if (worth_taking(next) && lazy_score(next) > lazy_score(current)) {
                out.push_back(Symbol::literal(data[pos]));
                ++pos;
                current = next;
                continue;
            }
            pos = take_match(current, pos, pos + 2);
        } else {
            pos = take_match(current, pos, pos + 1);
        }
        if (pos < end)
            current = find_and_insert(pos, settings.max_chain);
    }
}

std::vector<Symbol> outside_hole(std::span<const uint8_t> data, uint32_t begin, std::span<const Symbol> symbols,
                                 Hole hole)
{
    std::vector<Symbol> kept;
    kept.reserve(symbols.size());
    uint32_t pos = begin;
    for (const Symbol& s : symbols) {
        if (!s.is_match()) {
            kept.push_back(s);
            ++pos;
            continue;
        }
        unsigned length = hole.allowed(pos - s.position - 1, s.length());
        if (length >= min_match_length)
            kept.push_back(Symbol::match(length, s.position));
        else
            length = 0;
        for (unsigned i = length; i < s.length(); ++i)
            kept.push_back(Symbol::literal(data[pos + i]));
        pos += s.length();
    }
    return kept;
}

} // namespace compressor
