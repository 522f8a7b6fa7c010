// The compressor's driver: cuts the input into chunks, parses and codes each
// chunk (in parallel), and joins the chunks' bit strings in order.
#include "pack/compressor/compress.h"

#include "pack/writer/bit_writer.h"
#include "pack/compressor/block_split.h"
#include "pack/compressor/writer_names.h"
#include "pack/compressor/parse.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace compressor {

namespace {

// Each chunk is parsed alone, primed with the window before it, and ends a
// block; its size is fixed so that the output never depends on threads.
constexpr uint32_t chunk_size = 512 * 1024;

struct MethodSettings {
    unsigned tree_depth;     // method 1: tree nodes visited per position
    unsigned nice_length;    // a match this long ends the search
    unsigned passes;         // method 1: cost-model passes per block
    ChainSettings chain;     // methods 2 and 3
    SplitSettings split;
};

// The efforts.  More tree depth or passes than method 1's change its
// output by less than 0.1%; the chain parses trade size for speed.
MethodSettings settings_for(int method)
{
    switch (method) {
    case best_method: // block boundaries on 256-symbol steps, exact merges
        return {.tree_depth = 128, .nice_length = 256, .passes = 12, .chain = {}, .split = {256, 256, true}};
    case normal_method:
        return {.tree_depth = 0, .nice_length = 256, .passes = 0,
                .chain = {.max_chain = 256, .nice_length = 256, .lazy_limit = 256, .lazy = true},
                .split = {1024, 64, true}};
    default:
        return {.tree_depth = 0, .nice_length = 32, .passes = 0,
                .chain = {.max_chain = 8, .nice_length = 32, .lazy_limit = 0, .lazy = false},
                .split = {4096, 16, false}};
    }
}

// Writes `symbols` as blocks of at most max_block_symbols symbols.
void write_symbols_as_blocks(BitWriter& out, std::span<const Symbol> symbols)
{
    for (size_t start = 0; start < symbols.size(); start += max_block_symbols) {
        std::span<const Symbol> block = symbols.subspan(start, std::min<size_t>(max_block_symbols, symbols.size() - start));
        LiteralFrequencies literals;
        PositionFrequencies positions;
        count_symbols(block, literals, positions);
        write_block(out, plan_block_head(literals, positions, static_cast<uint32_t>(block.size())), block);
    }
}

uint64_t symbols_bits(std::span<const Symbol> symbols)
{
    uint64_t bits = 0;
    for (size_t start = 0; start < symbols.size(); start += max_block_symbols)
        bits += exact_block_bits(symbols.subspan(start, std::min<size_t>(max_block_symbols, symbols.size() - start)));
    return bits;
}

size_t byte_length(std::span<const Symbol> symbols)
{
    size_t n = 0;
    for (const Symbol& s : symbols)
        n += s.is_match() ? s.length() : 1;
    return n;
}

CostModel costs_of(std::span<const Symbol> symbols)
{
    LiteralFrequencies literals;
    PositionFrequencies positions;
    count_symbols(symbols, literals, positions);
    return costs_from_frequencies(literals, positions);
}

CostModel costs_of_head(std::span<const Symbol> symbols)
{
    LiteralFrequencies literals;
    PositionFrequencies positions;
    count_symbols(symbols, literals, positions);
    return costs_from_head(
        plan_block_head(literals, positions, static_cast<uint32_t>(symbols.size()), HeadSearch::quick));
}

// The symbols of a chunk cut into blocks: ends[k] is the index one past
// block k's last symbol.
struct ParsedChunk {
    std::vector<Symbol> symbols;
    std::vector<size_t> ends;
};

// Re-parses every block of `parsed` in passes, each priced with the
// statistics of the last, and keeps each block's cheapest parse.
ParsedChunk refine_blocks(std::span<const uint8_t> data, uint32_t begin, const MatchCache& cache,
                          const ParsedChunk& parsed, unsigned passes)
{
    ParsedChunk refined;
    uint32_t block_begin = begin;
    size_t first_symbol = 0;
    std::vector<Symbol> candidate;
    for (size_t block_end_symbol : parsed.ends) {
        std::span<const Symbol> initial(parsed.symbols.data() + first_symbol, block_end_symbol - first_symbol);
        const uint32_t block_end = block_begin + static_cast<uint32_t>(byte_length(initial));
        std::vector<Symbol> best(initial.begin(), initial.end());
        uint64_t best_bits = symbols_bits(best);
        std::vector<Symbol> current = best;
        for (unsigned pass = 0; pass < passes; ++pass) {
            // Alternate between the information content of the last parse's
            // symbols and the code lengths its head would send.
            CostModel costs = pass % 2 == 0 ? costs_of(current) : costs_of_head(current);
            candidate.clear();
            optimal_parse(data, block_begin, block_end, cache, costs, candidate);
            uint64_t bits = symbols_bits(candidate);
            if (bits < best_bits) {
                best_bits = bits;
                best = candidate;
            }
            current.swap(candidate);
        }
        refined.symbols.insert(refined.symbols.end(), best.begin(), best.end());
        refined.ends.push_back(refined.symbols.size());
        block_begin = block_end;
        first_symbol = block_end_symbol;
    }
    return refined;
}

// Method 1: a first parse over the whole chunk, block boundaries chosen on
// it, then passes per block.  (Choosing the boundaries again on the refined
// symbols changes the size by less than 0.01%.)
void compress_chunk_best(std::span<const uint8_t> data, uint32_t prime_begin, uint32_t begin, uint32_t end,
                         const MethodSettings& settings, BitWriter& out)
{
    MatchCache cache;
    cache.build(data, prime_begin, begin, end, settings.tree_depth, settings.nice_length);
    ParsedChunk parsed;
    greedy_from_cache(data, begin, end, cache, parsed.symbols);
    for (int round = 0; round < 2; ++round) {
        CostModel costs = costs_of(parsed.symbols);
        parsed.symbols.clear();
        optimal_parse(data, begin, end, cache, costs, parsed.symbols);
    }
    parsed.ends = split_blocks(parsed.symbols, settings.split);
    parsed = refine_blocks(data, begin, cache, parsed, settings.passes);
    size_t start = 0;
    for (size_t stop : parsed.ends) {
        write_symbols_as_blocks(out, std::span(parsed.symbols).subspan(start, stop - start));
        start = stop;
    }
}

void compress_chunk_chain(std::span<const uint8_t> data, uint32_t prime_begin, uint32_t begin, uint32_t end,
                          const MethodSettings& settings, BitWriter& out)
{
    std::vector<Symbol> symbols;
    symbols.reserve(end - begin);
    chain_parse(data, prime_begin, begin, end, settings.chain, symbols);
    size_t start = 0;
    for (size_t stop : split_blocks(symbols, settings.split)) {
        write_symbols_as_blocks(out, std::span(symbols).subspan(start, stop - start));
        start = stop;
    }
}

void compress_chunk(std::span<const uint8_t> data, uint32_t begin, uint32_t end, int method, BitWriter& out)
{
    const MethodSettings settings = settings_for(method);
    const uint32_t prime_begin = begin > window_size ? begin - window_size : 0;
    if (method == best_method)
        compress_chunk_best(data, prime_begin, begin, end, settings, out);
    else
        compress_chunk_chain(data, prime_begin, begin, end, settings, out);
}

// Compresses every chunk into its part, on up to `threads` threads, each
// taking the next chunk not yet taken.  False when memory ran out.
bool compress_chunks(std::span<const uint8_t> data, int method, unsigned threads, std::vector<BitWriter>& parts)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&]() noexcept {
        for (size_t c; !failed && (c = next.fetch_add(1)) < parts.size();) {
            try {
                uint32_t begin = static_cast<uint32_t>(c * chunk_size);
                uint32_t end = static_cast<uint32_t>(std::min(data.size(), (c + 1) * size_t{chunk_size}));
                compress_chunk(data, begin, end, method, parts[c]);
            } catch (...) {
                failed = true;
            }
        }
    };
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, parts.size()));
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (...) {
            break; // fewer threads: the work gets done all the same
        }
    }
    work();
    for (std::thread& t : pool)
        t.join();
    return !failed;
}

} // namespace

std::optional<std::vector<uint8_t>> compress(std::span<const uint8_t> data, int method, unsigned threads)
{
    method = std::clamp(method, best_method, fastest_method);
    if (data.empty())
        return std::vector<uint8_t>{};
    if (data.size() > 0x7FFFFFFFu)
        return std::nullopt;
    try {
        std::vector<BitWriter> parts((data.size() + chunk_size - 1) / chunk_size);
        if (!compress_chunks(data, method, threads, parts))
            return std::nullopt;
        BitWriter out;
        for (const BitWriter& part : parts)
            out.append(part);
        return out.finish();
    } catch (...) { // out of memory: no exception leaves the compressor
        return std::nullopt;
    }
}

} // namespace compressor
