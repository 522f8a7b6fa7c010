// Block splitting: a shortest-path choice of boundaries over units of
// symbols, priced by the entropy of each candidate block plus an estimate
// of its head, then checked with exact costs.
#include "pack/compressor/block_split.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace compressor {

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

// The estimated bits of a block, kept up to date as counts are added: the
// information content of its symbols under their own frequencies, the extra
// bits of its positions, and a head of a base size plus a few bits for each
// symbol used.
class BlockEstimate {
public:
    // The count of `bin` grows from `old_count` by `added`.
    void add(unsigned bin, uint32_t old_count, uint32_t added)
    {
        uint32_t new_count = old_count + added;
        used_ += old_count == 0;
        double change = xlogx(new_count) - xlogx(old_count);
        if (bin < literal_code_symbols) {
            literal_total_ += added;
            literal_sum_ += change;
        } else {
            position_total_ += added;
            position_sum_ += change;
            extra_bits_ += static_cast<double>(added) * position_extra_bits(bin - literal_code_symbols);
        }
    }

    double bits() const
    {
        return head_base_bits + head_bits_per_symbol * used_ + extra_bits_ + xlogx(literal_total_) - literal_sum_ +
               xlogx(position_total_) - position_sum_;
    }

private:
    uint32_t literal_total_ = 0, position_total_ = 0;
    double literal_sum_ = 0.0, position_sum_ = 0.0; // sums of count * log2(count)
    double extra_bits_ = 0.0;
    unsigned used_ = 0;
};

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
    BlockHead head = plan_block_head(literals, positions, static_cast<uint32_t>(symbols.size()), HeadSearch::quick);
    return head.bits() + block_data_bits(head, literals, positions);
}

std::vector<size_t> split_blocks(std::span<const Symbol> symbols, const SplitSettings& settings)
{
    const size_t n = symbols.size();
    if (n == 0)
        return {};
    const size_t units = (n + settings.unit - 1) / settings.unit;
    // Each unit's histogram as a list of (bin, count): literal/length
    // symbols first, then position classes after them.
    std::vector<std::vector<std::pair<uint16_t, uint32_t>>> unit_bins(units);
    {
        std::vector<uint32_t> h(histogram_size, 0);
        for (size_t u = 0; u < units; ++u) {
            size_t stop = std::min(n, (u + 1) * settings.unit);
            for (size_t i = u * settings.unit; i < stop; ++i)
                add_symbol(h.data(), symbols[i]);
            for (unsigned bin = 0; bin < histogram_size; ++bin)
                if (h[bin]) {
                    unit_bins[u].push_back({static_cast<uint16_t>(bin), h[bin]});
                    h[bin] = 0;
                }
        }
    }
    // best[b]: cheapest estimate of the first b units; from[b]: where its
    // last block starts.  For each end b the candidate block grows backwards
    // one unit at a time, its estimate kept up to date bin by bin.
    std::vector<double> best(units + 1, std::numeric_limits<double>::infinity());
    std::vector<size_t> from(units + 1, 0);
    best[0] = 0.0;
    std::vector<uint32_t> h(histogram_size, 0);
    for (size_t b = 1; b <= units; ++b) {
        size_t first = b > settings.max_units ? b - settings.max_units : 0;
        BlockEstimate estimate;
        for (size_t a = b; a-- > first;) {
            for (auto [bin, count] : unit_bins[a]) {
                estimate.add(bin, h[bin], count);
                h[bin] += count;
            }
            double c = best[a] + estimate.bits();
            if (c < best[b]) {
                best[b] = c;
                from[b] = a;
            }
        }
        for (size_t a = first; a < b; ++a)
            for (auto [bin, count] : unit_bins[a])
                h[bin] = 0;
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

} // namespace compressor
