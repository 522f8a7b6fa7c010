// The compressor's driver: cuts the input into chunks, parses and codes each
// chunk (in parallel), and joins the chunks' bit strings in order.
//
// A chunk that would not get smaller goes out as plain blocks, and one
// whose literals would not but whose bytes repeat (a compressed file packed
// twice) takes the repeats the probe finds (see probe.h).  A chunk whose
// bytes look random otherwise (already compressed data) takes the greedy
// parse whatever the method: a cost-based parse cannot make it much
// smaller, and the matches worth having there (repeated files) are long
// ones that the greedy parse finds.
#include "pack/compressor/compress.h"

#include "pack/compressor/block_split.h"
#include "pack/compressor/cores.h"
#include "pack/compressor/memory_budget.h"
#include "pack/compressor/parse.h"
#include "pack/compressor/probe.h"
#include "pack/compressor/writer_names.h"
#include "common/format/archive_format.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>

namespace compressor {

namespace {

static_assert(stream_prime_size >= window_size && stream_prime_size >= 32768,
              "a piece's prime holds the window, and the finders' tables take their size at their widest");

// A chunk whose bytes carry at least this many bits of information each
// (by their frequencies alone) is coded with the plain settings below.
constexpr double random_bits_per_byte = 7.5;
// Chunks of this size or more are judged by every fourth byte.
constexpr size_t sampled_size = 65536;
constexpr size_t sample_step = 4;

struct MethodSettings {
    bool cost_parse;      // cost-based parse over tree matches (else a chain parse)
    unsigned tree_depth;  // tree nodes visited per position
    unsigned nice_length; // a tree match this long ends the search
    unsigned rounds;      // cost-based parses of the whole chunk before its blocks are chosen
    unsigned passes;      // then at most this many per block, while each still gains
    ChainSettings chain;  // the chain parse
    SplitSettings split;
    HeadSearch heads;     // how hard the heads written are searched
};

// The efforts.  Method 1's passes, tree depth and split steps are where
// more work stops buying bytes: twelve passes instead of four, twice the
// depth, or blocks chosen on 256-symbol steps throughout, each change the
// total by less than 0.05%.
constexpr MethodSettings best_settings = {
    .cost_parse = true, .tree_depth = 128, .nice_length = 256, .rounds = 1, .passes = 4, .chain = {},
    .split = {.unit = 256, .max_units = 16, .fine_unit = 32, .exact_merge = true}, .heads = HeadSearch::thorough};
constexpr MethodSettings normal_settings = {
    .cost_parse = false, .tree_depth = 0, .nice_length = 0, .rounds = 0, .passes = 0,
    .chain = {.max_chain = 256, .nice_length = 256, .lazy_limit = 256, .good_length = 32, .skip_after = 0, .lazy = true},
    .split = {.unit = 1024, .max_units = 64, .fine_unit = 0, .exact_merge = true}, .heads = HeadSearch::thorough};
constexpr MethodSettings fastest_settings = {
    .cost_parse = false, .tree_depth = 0, .nice_length = 0, .rounds = 0, .passes = 0,
    .chain = {.max_chain = 12, .nice_length = 32, .lazy_limit = 0, .good_length = 0, .skip_after = 16, .lazy = false},
    .split = {.unit = 8192, .max_units = 8, .fine_unit = 0, .exact_merge = false}, .heads = HeadSearch::quick};
// Random-looking chunks: method 1 chooses their blocks on finer steps and
// searches every position (a few KB smaller on 8 MB of compressed data),
// the others choose them on coarse steps and search every second position
// deep in a stretch of literals, which takes a third less time there.
constexpr MethodSettings careful_plain_settings = {
    .cost_parse = false, .tree_depth = 0, .nice_length = 0, .rounds = 0, .passes = 0,
    .chain = {.max_chain = 12, .nice_length = 32, .lazy_limit = 0, .good_length = 0, .skip_after = 0, .lazy = false},
    .split = {.unit = 4096, .max_units = 16, .fine_unit = 0, .exact_merge = false}, .heads = HeadSearch::quick};
constexpr MethodSettings quick_plain_settings = {
    .cost_parse = false, .tree_depth = 0, .nice_length = 0, .rounds = 0, .passes = 0,
    .chain = {.max_chain = 12, .nice_length = 32, .lazy_limit = 0, .good_length = 0, .skip_after = 32, .lazy = false},
    .split = {.unit = 16384, .max_units = 4, .fine_unit = 0, .exact_merge = false}, .heads = HeadSearch::quick};

const MethodSettings& settings_for(int method, bool random)
{
    if (random)
        return method == best_method ? careful_plain_settings : quick_plain_settings;
    switch (method) {
    case best_method:
        return best_settings;
    case normal_method:
        return normal_settings;
    default:
        return fastest_settings;
    }
}

// Whether `bytes` carry nearly eight bits each by their frequencies alone.
bool looks_random(std::span<const uint8_t> bytes)
{
    std::array<uint32_t, 256> counts{};
    const size_t step = bytes.size() >= sampled_size ? sample_step : 1;
    for (size_t i = 0; i < bytes.size(); i += step)
        ++counts[bytes[i]];
    const double n = static_cast<double>((bytes.size() + step - 1) / step);
    double sum = 0.0; // sum of count * log2(count)
    for (uint32_t c : counts)
        if (c > 1)
            sum += c * std::log2(static_cast<double>(c));
    return n * std::log2(n) - sum >= random_bits_per_byte * n;
}

// Writes `symbols` as blocks of at most max_block_symbols symbols.
void write_symbols_as_blocks(BitWriter& out, std::span<const Symbol> symbols, HeadSearch heads)
{
    for (size_t start = 0; start < symbols.size(); start += max_block_symbols) {
        std::span<const Symbol> block = symbols.subspan(start, std::min<size_t>(max_block_symbols, symbols.size() - start));
        LiteralFrequencies literals;
        PositionFrequencies positions;
        count_symbols(block, literals, positions);
        write_block(out, plan_block_head(literals, positions, static_cast<uint32_t>(block.size()), heads), block);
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

// The symbols of a chunk cut into blocks: ends[k] is the index one past
// block k's last symbol.
struct ParsedChunk {
    std::vector<Symbol> symbols;
    std::vector<size_t> ends;
};

// A parse of one block measured: its exact bits with the quick head, and
// the statistics the next pass is priced with.
struct MeasuredParse {
    uint64_t bits = 0;
    LiteralFrequencies literals{};
    PositionFrequencies positions{};
    BlockHead head; // the quick head (of the first max_block_symbols symbols)
};

void measure(std::span<const Symbol> symbols, MeasuredParse& m)
{
    const std::span<const Symbol> first = symbols.first(std::min<size_t>(symbols.size(), max_block_symbols));
    count_symbols(first, m.literals, m.positions);
    m.head = plan_block_head(m.literals, m.positions, static_cast<uint32_t>(first.size()), HeadSearch::quick);
    m.bits = m.head.bits() + block_data_bits(m.head, m.literals, m.positions);
    if (first.size() < symbols.size()) { // a parse of more symbols than one block takes
        m.bits += symbols_bits(symbols.subspan(first.size()));
        count_symbols(symbols, m.literals, m.positions);
    }
}

// Re-parses every block of `parsed` in passes, each priced with the
// statistics of the last, and keeps each block's cheapest parse; a block's
// passes stop at the first that does not make it cheaper.
ParsedChunk refine_blocks(std::span<const uint8_t> data, uint32_t begin, const MatchCache& cache,
                          const ParsedChunk& parsed, unsigned passes, ParseSpace& space)
{
    ParsedChunk refined;
    refined.symbols.reserve(parsed.symbols.size());
    uint32_t block_begin = begin;
    size_t first_symbol = 0;
    std::vector<Symbol> best, candidate;
    MeasuredParse best_measure, candidate_measure;
    for (size_t block_end_symbol : parsed.ends) {
        std::span<const Symbol> initial(parsed.symbols.data() + first_symbol, block_end_symbol - first_symbol);
        const uint32_t block_end = block_begin + static_cast<uint32_t>(byte_length(initial));
        best.assign(initial.begin(), initial.end());
        measure(best, best_measure);
        for (unsigned pass = 0; pass < passes; ++pass) {
            // Alternate between the information content of the best parse's
            // symbols and the code lengths its head would send.
            CostModel costs;
            if (pass % 2 == 0)
                costs = costs_from_frequencies(best_measure.literals, best_measure.positions);
            else if (best.size() <= max_block_symbols)
                costs = costs_from_head(best_measure.head);
            else
                costs = costs_from_head(plan_block_head(best_measure.literals, best_measure.positions,
                                                        static_cast<uint32_t>(best.size()), HeadSearch::quick));
            candidate.clear();
            optimal_parse(data, block_begin, block_end, cache, costs, space, candidate);
            measure(candidate, candidate_measure);
            if (candidate_measure.bits >= best_measure.bits)
                break;
            best.swap(candidate);
            std::swap(best_measure, candidate_measure);
        }
        refined.symbols.insert(refined.symbols.end(), best.begin(), best.end());
        refined.ends.push_back(refined.symbols.size());
        block_begin = block_end;
        first_symbol = block_end_symbol;
    }
    return refined;
}

// The cost-based parse: matches found once, a first parse of the whole
// chunk priced by a greedy one, block boundaries chosen on it, then passes
// per block.
void compress_chunk_cost(std::span<const uint8_t> data, uint32_t prime_begin, uint32_t begin, uint32_t end,
                         const MethodSettings& settings, Hole hole, BitWriter& out)
{
    MatchCache cache;
    cache.build(data, prime_begin, begin, end, settings.tree_depth, settings.nice_length, hole);
    ParsedChunk parsed;
    ParseSpace space;
    greedy_from_cache(data, begin, end, cache, parsed.symbols);
    for (unsigned round = 0; round < settings.rounds; ++round) {
        CostModel costs = costs_of(parsed.symbols);
        parsed.symbols.clear();
        optimal_parse(data, begin, end, cache, costs, space, parsed.symbols);
    }
    parsed.ends = split_blocks(parsed.symbols, settings.split);
    if (settings.passes > 0)
        parsed = refine_blocks(data, begin, cache, parsed, settings.passes, space);
    size_t start = 0;
    for (size_t stop : parsed.ends) {
        write_symbols_as_blocks(out, std::span(parsed.symbols).subspan(start, stop - start), settings.heads);
        start = stop;
    }
}

void compress_chunk_chain(std::span<const uint8_t> data, uint32_t prime_begin, uint32_t begin, uint32_t end,
                          const MethodSettings& settings, Hole hole, BitWriter& out)
{
    std::vector<Symbol> symbols;
    symbols.reserve(end - begin);
    chain_parse(data, prime_begin, begin, end, settings.chain, symbols, hole);
    size_t start = 0;
    for (size_t stop : split_blocks(symbols, settings.split)) {
        write_symbols_as_blocks(out, std::span(symbols).subspan(start, stop - start), settings.heads);
        start = stop;
    }
}

// Bytes whose literals would not shrink but which repeat: the repeats the
// probe's anchors find, as long as they reach, between literals; the
// blocks chosen as for random-looking bytes.
void compress_chunk_anchors(std::span<const uint8_t> data, uint32_t prime_begin, uint32_t begin, uint32_t end,
                            const MethodSettings& settings, Hole hole, BitWriter& out)
{
    std::vector<Symbol> symbols;
    symbols.reserve(end - begin);
    anchor_parse(data, prime_begin, begin, end, symbols);
    if (hole.begin < hole.end)
        symbols = outside_hole(data, begin, symbols, hole);
    size_t start = 0;
    for (size_t stop : split_blocks(symbols, settings.split)) {
        write_symbols_as_blocks(out, std::span(symbols).subspan(start, stop - start), settings.heads);
        start = stop;
    }
}

size_t working_memory(const MethodSettings& settings, size_t bytes)
{
    return chunk_working_memory(settings.cost_parse, bytes);
}

uint32_t prime_begin_of(uint32_t begin) { return begin > window_size ? begin - window_size : 0; }

// Compresses one chunk: as plain blocks when the probe finds that it would
// not get smaller, by the repeats the probe finds when only they would
// make it smaller, else once the memory it takes fits in the budget.  No
// match takes a byte of `hole`.
void compress_chunk(std::span<const uint8_t> data, uint32_t begin, uint32_t end, int method, Hole hole,
                    BitWriter& out)
{
    const uint32_t prime_begin = prime_begin_of(begin);
    const ChunkKind kind = judge_chunk(data, prime_begin, begin, end);
    if (kind == ChunkKind::plain) {
        writer::write_plain_blocks(out, data.subspan(begin, end - begin));
        return;
    }
    if (kind == ChunkKind::repeats) {
        compress_chunk_anchors(data, prime_begin, begin, end, settings_for(method, true), hole, out);
        return;
    }
    const MethodSettings& settings = settings_for(method, looks_random(data.subspan(begin, end - begin)));
    ChunkMemory memory(working_memory(settings, end - begin));
    if (settings.cost_parse)
        compress_chunk_cost(data, prime_begin, begin, end, settings, hole, out);
    else
        compress_chunk_chain(data, prime_begin, begin, end, settings, hole, out);
}

// Helper threads of all compressions under way, against the cores: files
// compressed side by side (each on its caller's thread) do not each add a
// thread per core.
std::atomic<unsigned> helpers_running{0};

unsigned reserve_helpers(unsigned wanted)
{
    static const unsigned limit = available_cores() - 1;
    unsigned running = helpers_running.load();
    for (;;) {
        unsigned take = std::min(wanted, running < limit ? limit - running : 0);
        if (take == 0 || helpers_running.compare_exchange_weak(running, running + take))
            return take;
    }
}

size_t chunk_count(size_t bytes) { return (bytes + chunk_size - 1) / chunk_size; }

// Runs `each` on every chunk of data[first..] (its index, begin and end),
// on the calling thread and up to `helpers` more, each taking the next
// chunk not yet taken, until `stop` is set.  `each` throws nothing.
template <typename Each>
void for_each_chunk(std::span<const uint8_t> data, size_t first, unsigned helpers, const std::atomic<bool>& stop,
                    Each each)
{
    const size_t chunks = chunk_count(data.size() - first);
    std::atomic<size_t> next{0};
    auto work = [&]() noexcept {
        for (size_t c; !stop && (c = next.fetch_add(1)) < chunks;) {
            uint32_t begin = static_cast<uint32_t>(first + c * chunk_size);
            uint32_t end = static_cast<uint32_t>(std::min(data.size(), first + (c + 1) * size_t{chunk_size}));
            each(c, begin, end);
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(helpers);
        for (unsigned t = 0; t < helpers; ++t)
            pool.emplace_back(work);
    } catch (...) {
        // fewer threads: the work gets done all the same
    }
    work();
    for (std::thread& t : pool)
        t.join();
}

// Compresses every chunk of data[first..] into its part.  False when
// memory ran out.
bool compress_chunks(std::span<const uint8_t> data, size_t first, int method, unsigned helpers, Hole hole,
                     std::vector<BitWriter>& parts)
{
    std::atomic<bool> failed{false};
    for_each_chunk(data, first, helpers, failed, [&](size_t c, uint32_t begin, uint32_t end) noexcept {
        try {
            compress_chunk(data, begin, end, method, hole, parts[c]);
        } catch (...) {
            failed = true;
        }
    });
    return !failed;
}

// The chunks of data[first..] compressed, each part's bits in order;
// nullopt when memory ran out.
std::optional<std::vector<BitWriter>> compress_parts(std::span<const uint8_t> data, size_t first, int method,
                                                     unsigned threads, Hole hole = {})
{
    std::vector<BitWriter> parts(chunk_count(data.size() - first));
    // More threads than chunks the memory budget lets run at once would only wait.
    const unsigned wanted = static_cast<unsigned>(
        std::min<size_t>({threads == 0 ? available_cores() : threads, parts.size(), useful_threads(method)}) -
        1);
    const unsigned helpers = threads == 0 ? reserve_helpers(wanted) : wanted;
    const bool done = compress_chunks(data, first, method, helpers, hole, parts);
    if (threads == 0)
        helpers_running -= helpers;
    if (!done)
        return std::nullopt;
    return parts;
}

// Room beyond the joined bits' bytes, so that the bit output's flushes of
// up to eight bytes never grow it.
constexpr size_t join_slack = 16;

// Appends every part to `out` in order, each freed once it is in.
void join_parts(std::vector<BitWriter>& parts, BitWriter& out)
{
    uint64_t bits = out.bit_count();
    for (const BitWriter& part : parts)
        bits += part.bit_count();
    out.reserve(static_cast<size_t>(bits / 8 + join_slack));
    for (BitWriter& part : parts) {
        out.append(part);
        part = BitWriter{};
    }
}

} // namespace

unsigned useful_threads(int method)
{
    const size_t share = method == 0 ? chunk_working_memory(false, chunk_size)
                                     : working_memory(settings_for(method, false), chunk_size);
    return static_cast<unsigned>(std::max<size_t>(1, memory_budget() / share));
}

bool incompressible(std::span<const uint8_t> data, size_t begin, unsigned threads)
{
    if (begin >= data.size())
        return true;
    if (data.size() > max_entry_size)
        return false;
    const size_t chunks = chunk_count(data.size() - begin);
    const unsigned wanted =
        static_cast<unsigned>(std::min<size_t>(threads == 0 ? available_cores() : threads, chunks) - 1);
    const unsigned helpers = threads == 0 ? reserve_helpers(wanted) : wanted;
    std::atomic<bool> shrinks{false};
    for_each_chunk(data, begin, helpers, shrinks, [&](size_t, uint32_t chunk_begin, uint32_t chunk_end) noexcept {
        if (!passes_as_plain(data, prime_begin_of(chunk_begin), chunk_begin, chunk_end))
            shrinks = true;
    });
    if (threads == 0)
        helpers_running -= helpers;
    return !shrinks;
}

std::optional<std::vector<uint8_t>> compress(std::span<const uint8_t> data, int method, unsigned threads)
{
    return compress_after(data, 0, 0, method, threads);
}

std::optional<std::vector<uint8_t>> compress_after(std::span<const uint8_t> data, size_t history, size_t known,
                                                   int method, unsigned threads)
{
    method = std::clamp(method, best_method, fastest_method);
    if (data.size() == history)
        return std::vector<uint8_t>{};
    if (data.size() - history > max_entry_size || history > window_size || known > history)
        return std::nullopt;
    try {
        const Hole hole = {static_cast<uint32_t>(known), static_cast<uint32_t>(history)};
        std::optional<std::vector<BitWriter>> parts = compress_parts(data, history, method, threads, hole);
        if (!parts)
            return std::nullopt;
        BitWriter out;
        join_parts(*parts, out);
        return std::move(out).finish();
    } catch (...) { // out of memory: no exception leaves the compressor
        return std::nullopt;
    }
}

StreamCompressor::StreamCompressor(int method, unsigned threads)
    : method_(std::clamp(method, best_method, fastest_method)), threads_(threads)
{
}

bool StreamCompressor::add(std::span<const uint8_t> data, size_t begin, std::vector<uint8_t>& out)
{
    out.clear();
    if (begin >= data.size())
        return true;
    if (data.size() > max_entry_size)
        return false;
    try {
        std::optional<std::vector<BitWriter>> parts = compress_parts(data, begin, method_, threads_);
        if (!parts)
            return false;
        out = std::vector<uint8_t>{}; // the last piece's bytes go before the new ones are made
        join_parts(*parts, bits_);
        out = bits_.take_bytes();
        return true;
    } catch (...) { // out of memory: no exception leaves the compressor
        return false;
    }
}

std::vector<uint8_t> StreamCompressor::finish()
{
    std::vector<uint8_t> last = bits_.finish();
    bits_ = BitWriter{};
    return last;
}

} // namespace compressor
