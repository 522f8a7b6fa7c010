// Block splitting: a shortest-path choice of boundaries over coarse units of
// symbols, priced by the entropy of each candidate block plus an estimate
// of its head; then each boundary is moved in finer steps to where the two
// blocks beside it cost least, and neighbours are merged where exact costs
// say so.  The coarse choice keeps the search cheap (its work grows with
// the square of the units per block); the fine moves win back most of what
// finer units would find.
#include "pack/compressor/block_split.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace compressor {

namespace {

constexpr unsigned histogram_size = literal_symbols + position_symbols;

// Estimated head bits: the fixed fields plus a few bits per used symbol.
constexpr double head_base_bits = 120.0;
constexpr double head_bits_per_symbol = 3.5;

// x * log2(x) for counts up to the largest block, built once.
struct XLogX {
    std::vector<float> table;
    XLogX() : table(max_block_symbols + 1)
    {
        table[0] = 0.0f;
        for (size_t x = 1; x < table.size(); ++x)
            table[x] = static_cast<float>(static_cast<double>(x) * std::log2(static_cast<double>(x)));
    }
    double operator()(uint32_t x) const
    {
        return x < table.size() ? table[x] : static_cast<double>(x) * std::log2(static_cast<double>(x));
    }
};

const XLogX& xlogx_table()
{
    static const XLogX table;
    return table;
}

// Each unit's histogram as a list of (bin, count): literal/length symbols
// first, then position classes after them.
using UnitBins = std::vector<std::pair<uint16_t, uint32_t>>;

// The estimated bits of a block, kept up to date as counts change: the
// information content of its symbols under their own frequencies, the extra
// bits of its positions, and a head of a base size plus a few bits for each
// symbol used.
class BlockEstimate {
public:
    explicit BlockEstimate(const XLogX& xlogx) : xlogx_(&xlogx) {}

    // The count of `bin` changes from `old_count` to `new_count`.
    void change(unsigned bin, uint32_t old_count, uint32_t new_count)
    {
        used_ += static_cast<int>(new_count != 0) - static_cast<int>(old_count != 0);
        const double sum_change = (*xlogx_)(new_count) - (*xlogx_)(old_count);
        const int64_t count_change = int64_t{new_count} - int64_t{old_count};
        if (bin < literal_symbols) {
            literal_total_ += count_change;
            literal_sum_ += sum_change;
        } else {
            position_total_ += count_change;
            position_sum_ += sum_change;
            extra_bits_ += static_cast<double>(count_change) * position_extra_bits(bin - literal_symbols);
        }
    }

    double bits() const
    {
        return head_base_bits + head_bits_per_symbol * used_ + extra_bits_ +
               (*xlogx_)(static_cast<uint32_t>(literal_total_)) - literal_sum_ +
               (*xlogx_)(static_cast<uint32_t>(position_total_)) - position_sum_;
    }

private:
    const XLogX* xlogx_;
    int64_t literal_total_ = 0, position_total_ = 0;
    double literal_sum_ = 0.0, position_sum_ = 0.0; // sums of count * log2(count)
    double extra_bits_ = 0.0;
    int used_ = 0;
};

// A block's histogram with its estimate, to which units are added and from
// which they are taken.
class BlockHistogram {
public:
    explicit BlockHistogram(const XLogX& xlogx) : estimate_(xlogx) { counts_.fill(0); }

    void add(const UnitBins& unit)
    {
        for (auto [bin, count] : unit) {
            estimate_.change(bin, counts_[bin], counts_[bin] + count);
            counts_[bin] += count;
        }
    }
    void remove(const UnitBins& unit)
    {
        for (auto [bin, count] : unit) {
            estimate_.change(bin, counts_[bin], counts_[bin] - count);
            counts_[bin] -= count;
        }
    }
    double bits() const { return estimate_.bits(); }

private:
    std::array<uint32_t, histogram_size> counts_;
    BlockEstimate estimate_;
};

void add_symbol(uint32_t* h, const Symbol& s)
{
    ++h[s.code];
    if (s.is_match())
        ++h[literal_symbols + position_class(s.position)];
}

std::vector<UnitBins> unit_histograms(std::span<const Symbol> symbols, unsigned unit)
{
    const size_t n = symbols.size();
    std::vector<UnitBins> bins((n + unit - 1) / unit);
    std::vector<uint32_t> h(histogram_size, 0);
    for (size_t u = 0; u < bins.size(); ++u) {
        size_t stop = std::min(n, (u + 1) * unit);
        for (size_t i = u * unit; i < stop; ++i)
            add_symbol(h.data(), symbols[i]);
        for (unsigned bin = 0; bin < histogram_size; ++bin)
            if (h[bin]) {
                bins[u].push_back({static_cast<uint16_t>(bin), h[bin]});
                h[bin] = 0;
            }
    }
    return bins;
}

// The cheapest boundaries on whole units: best[b] is the cheapest estimate
// of the first b units and from[b] where its last block starts.  For each
// end b the candidate block grows backwards one unit at a time, its
// estimate kept up to date bin by bin.  Returns the end unit of each block.
std::vector<size_t> unit_boundaries(const std::vector<UnitBins>& units, unsigned max_units, const XLogX& xlogx)
{
    const size_t count = units.size();
    std::vector<double> best(count + 1, std::numeric_limits<double>::infinity());
    std::vector<size_t> from(count + 1, 0);
    best[0] = 0.0;
    std::vector<uint32_t> h(histogram_size, 0);
    for (size_t b = 1; b <= count; ++b) {
        size_t first = b > max_units ? b - max_units : 0;
        BlockEstimate estimate(xlogx);
        for (size_t a = b; a-- > first;) {
            for (auto [bin, c] : units[a]) {
                estimate.change(bin, h[bin], h[bin] + c);
                h[bin] += c;
            }
            double cost = best[a] + estimate.bits();
            if (cost < best[b]) {
                best[b] = cost;
                from[b] = a;
            }
        }
        for (size_t a = first; a < b; ++a)
            for (auto [bin, c] : units[a])
                h[bin] = 0;
    }
    std::vector<size_t> ends;
    for (size_t b = count; b > 0; b = from[b])
        ends.push_back(b);
    std::reverse(ends.begin(), ends.end());
    return ends;
}

// Moves every boundary between blocks (given as end indexes in fine units)
// by up to `reach` fine units either way, to where the estimates of the two
// blocks beside it add up to the least; blocks keep at least one fine unit
// and at most `max_units` of them.
void move_boundaries(const std::vector<UnitBins>& fine, std::vector<size_t>& ends, size_t reach, size_t max_units,
                     const XLogX& xlogx)
{
    if (ends.size() < 2)
        return;
    BlockHistogram left(xlogx), right(xlogx);
    for (size_t u = 0; u < ends[0]; ++u)
        left.add(fine[u]);
    size_t start = 0;
    for (size_t k = 0; k + 1 < ends.size(); ++k) {
        const size_t mid = ends[k], stop = ends[k + 1];
        right = BlockHistogram(xlogx);
        for (size_t u = mid; u < stop; ++u)
            right.add(fine[u]);
        double best = left.bits() + right.bits();
        size_t best_mid = mid;
        // Earlier: units mid - 1, mid - 2, ... go to the right block.
        size_t m = mid;
        while (m > start + 1 && mid - m < reach && stop - (m - 1) <= max_units) {
            --m;
            left.remove(fine[m]);
            right.add(fine[m]);
            if (double c = left.bits() + right.bits(); c < best) {
                best = c;
                best_mid = m;
            }
        }
        for (; m < mid; ++m) {
            right.remove(fine[m]);
            left.add(fine[m]);
        }
        // Later: units mid, mid + 1, ... go to the left block.
        while (m + 1 < stop && m - mid < reach && m + 1 - start <= max_units) {
            right.remove(fine[m]);
            left.add(fine[m]);
            ++m;
            if (double c = left.bits() + right.bits(); c < best) {
                best = c;
                best_mid = m;
            }
        }
        for (; m > best_mid; --m) {
            left.remove(fine[m - 1]);
            right.add(fine[m - 1]);
        }
        for (; m < best_mid; ++m) {
            right.remove(fine[m]);
            left.add(fine[m]);
        }
        ends[k] = best_mid;
        start = best_mid;
        std::swap(left, right); // the right block is the next boundary's left one
    }
}

// Merges neighbours when one head for both is cheaper than two.
std::vector<size_t> merge_blocks(std::span<const Symbol> symbols, const std::vector<size_t>& ends)
{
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
    merged.push_back(symbols.size());
    return merged;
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
    const XLogX& xlogx = xlogx_table();
    std::vector<size_t> ends = unit_boundaries(unit_histograms(symbols, settings.unit), settings.max_units, xlogx);
    unsigned step = settings.unit;
    if (settings.fine_unit != 0 && ends.size() > 1) {
        const size_t ratio = settings.unit / settings.fine_unit;
        for (size_t& end : ends)
            end *= ratio;
        const size_t fine_count = (n + settings.fine_unit - 1) / settings.fine_unit;
        ends.back() = fine_count;
        move_boundaries(unit_histograms(symbols, settings.fine_unit), ends, ratio,
                        max_block_symbols / settings.fine_unit, xlogx);
        step = settings.fine_unit;
    }
    for (size_t& end : ends)
        end = std::min(n, end * step);
    if (settings.exact_merge && ends.size() > 1)
        ends = merge_blocks(symbols, ends);
    return ends;
}

} // namespace compressor
