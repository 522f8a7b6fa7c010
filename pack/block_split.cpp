// Block splitting: a shortest-path choice of boundaries over units of
// symbols, priced by the entropy of each candidate block plus an estimate
// of its head, then checked with exact costs.
#include "pack/block_split.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pack {

namespace {

constexpr unsigned histogram_size = literal_code_symbols + position_code_symbols;

// Estimated head bits: the fixed fields plus a few bits per used symbol.
constexpr double head_base_bits = 120.0;
constexpr double head_bits_per_symbol = 3.5;

// x * log2(x) for counts up to the largest block.
const std::vector<float>& xlogx_table()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(max_block_symbols + 1);
        t[0] = 0.0f;
        for (size_t x = 1; x < t.size(); ++x)
            t[x] = static_cast<float>(static_cast<double>(x) * std::log2(static_cast<double>(x)));
        return t;
    }();
    return table;
}

double xlogx(uint32_t x)
{
    const auto& t = xlogx_table();
    return x < t.size() ? t[x] : static_cast<double>(x) * std::log2(static_cast<double>(x));
}

// Estimated bits of a block with the histogram `h`.
double estimate_bits(const uint32_t* h)
{
    double bits = head_base_bits;
    uint32_t total = 0, total_positions = 0;
    double sum = 0.0, sum_positions = 0.0;
    unsigned used = 0;
    for (unsigned s = 0; s < literal_code_symbols; ++s)
        if (h[s]) {
            total += h[s];
            sum += xlogx(h[s]);
            ++used;
        }
    for (unsigned c = 0; c < position_code_symbols; ++c) {
        uint32_t n = h[literal_code_symbols + c];
        if (n) {
            total_positions += n;
            sum_positions += xlogx(n);
            bits += static_cast<double>(n) * position_extra_bits(c);
            ++used;
        }
    }
    bits += xlogx(total) - sum + xlogx(total_positions) - sum_positions;
    return bits + head_bits_per_symbol * used;
}

void add_symbol(uint32_t* h, const Symbol& s)
{
    ++h[s.code];
    if (s.is_match())
        ++h[literal_code_symbols + position_class(s.position)];
}

} // namespace

uint64_t exact_block_bits(std::span<const Symbol> symbols)
{
    LiteralFrequencies literals;
    PositionFrequencies positions;
    count_symbols(symbols, literals, positions);
    BlockHead head = plan_block_head(literals, positions, static_cast<uint32_t>(symbols.size()));
    return head.bits() + block_data_bits(head, literals, positions);
}

std::vector<size_t> split_blocks(std::span<const Symbol> symbols, const SplitSettings& settings)
{
    const size_t n = symbols.size();
    if (n == 0)
        return {};
    const size_t units = (n + settings.unit - 1) / settings.unit;
    // Prefix histograms at every unit boundary.
    std::vector<uint32_t> prefix((units + 1) * histogram_size, 0);
    for (size_t u = 0; u < units; ++u) {
        uint32_t* h = &prefix[(u + 1) * histogram_size];
        std::copy(h - histogram_size, h, h);
        size_t stop = std::min(n, (u + 1) * settings.unit);
        for (size_t i = u * settings.unit; i < stop; ++i)
            add_symbol(h, symbols[i]);
    }
    // best[b]: cheapest estimate of the first b units; from[b]: where its last block starts.
    std::vector<double> best(units + 1, std::numeric_limits<double>::infinity());
    std::vector<size_t> from(units + 1, 0);
    best[0] = 0.0;
    uint32_t h[histogram_size];
    for (size_t b = 1; b <= units; ++b) {
        size_t first = b > settings.max_units ? b - settings.max_units : 0;
        for (size_t a = first; a < b; ++a) {
            const uint32_t* hb = &prefix[b * histogram_size];
            const uint32_t* ha = &prefix[a * histogram_size];
            for (unsigned s = 0; s < histogram_size; ++s)
                h[s] = hb[s] - ha[s];
            double c = best[a] + estimate_bits(h);
            if (c < best[b]) {
                best[b] = c;
                from[b] = a;
            }
        }
    }
    std::vector<size_t> ends;
    for (size_t b = units; b > 0; b = from[b])
        ends.push_back(std::min(n, b * settings.unit));
    std::reverse(ends.begin(), ends.end());

    if (settings.exact_merge && ends.size() > 1) {
        // Merge neighbours when one head for both is cheaper than two.
        std::vector<size_t> merged;
        size_t start = 0;
        uint64_t current = exact_block_bits(symbols.subspan(0, ends[0]));
        for (size_t k = 1; k < ends.size(); ++k) {
            size_t mid = ends[k - 1], stop = ends[k];
            uint64_t next = exact_block_bits(symbols.subspan(mid, stop - mid));
            uint64_t both = stop - start <= max_block_symbols ? exact_block_bits(symbols.subspan(start, stop - start))
                                                              : std::numeric_limits<uint64_t>::max();
            if (both <= current + next) {
                current = both;
            } else {
                merged.push_back(mid);
                start = mid;
                current = next;
            }
        }
        merged.push_back(n);
        ends = std::move(merged);
    }
    return ends;
}

} // namespace pack
