// The compressor's shared working-memory budget (see memory_budget.h).
#include "pack/compressor/memory_budget.h"

#include "pack/compressor/compress.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace compressor {

namespace {

constexpr size_t cost_parse_bytes_per_byte = 36;
constexpr size_t chain_parse_bytes_per_byte = 12;
constexpr size_t chunk_table_bytes = 256 * 1024;

struct BudgetState {
    std::mutex mutex;              // guards everything below
    std::condition_variable freed; // a chunk gave its share back
    size_t budget = default_memory_budget;
    size_t held = 0;               // bytes held by the chunks under way
    unsigned running = 0;          // chunks under way
    unsigned most_running = 0;     // the most of them at once since the last reset
    size_t most_held = 0;          // the most bytes held at once since the last reset
};

BudgetState& state()
{
    static BudgetState budget_state;
    return budget_state;
}

} // namespace

size_t chunk_working_memory(bool cost_parse, size_t bytes)
{
    return bytes * (cost_parse ? cost_parse_bytes_per_byte : chain_parse_bytes_per_byte) + chunk_table_bytes;
}

unsigned chunks_the_budget_allows()
{
    const size_t least = chunk_working_memory(false, chunk_size);
    return static_cast<unsigned>(std::max<size_t>(1, memory_budget() / least));
}

size_t memory_budget()
{
    std::lock_guard lock(state().mutex);
    return state().budget;
}

unsigned most_chunks_at_once()
{
    std::lock_guard lock(state().mutex);
    return state().most_running;
}

void set_memory_budget(size_t bytes)
{
    std::lock_guard lock(state().mutex);
    state().budget = bytes == 0 ? default_memory_budget : bytes;
}

size_t most_memory_at_once()
{
    std::lock_guard lock(state().mutex);
    return state().most_held;
}

void reset_most_at_once()
{
    std::lock_guard lock(state().mutex);
    state().most_running = 0;
    state().most_held = 0;
}

ChunkMemory::ChunkMemory(size_t bytes) : bytes_(bytes)
{
    BudgetState& s = state();
    std::unique_lock lock(s.mutex);
    // A chunk waits only while others hold memory: they give it back when
    // they end, so the wait always ends, and a chunk larger than the whole
    // budget runs alone.
    s.freed.wait(lock, [&] { return s.running == 0 || s.held + bytes_ <= s.budget; });
    s.held += bytes_;
    ++s.running;
    s.most_running = std::max(s.most_running, s.running);
    s.most_held = std::max(s.most_held, s.held);
}

ChunkMemory::~ChunkMemory()
{
    BudgetState& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.held -= bytes_;
        --s.running;
    }
    s.freed.notify_all();
}

} // namespace compressor
