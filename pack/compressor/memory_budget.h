// The compressor's working memory, shared by every chunk compressed at once
// in the process: a chunk starts only once the memory it needs fits beside
// that of the chunks under way (one chunk may always run), so that the
// memory in use follows this budget and not the number of cores.
#pragma once

#include <cstddef>

namespace compressor {

// Working memory, in bytes, that the chunks under way may take together.
inline constexpr size_t default_memory_budget = size_t{192} << 20;

// The working memory of a chunk of `bytes` input bytes under way: the
// cost-based parse keeps every match found and the cheapest-path tables
// (about 18 MiB for 512 KiB of text, as measured on 15 cores), a chain parse its symbols and output
// (about 4 MiB for 512 KiB of random bytes); and the finders' tables.
size_t chunk_working_memory(bool cost_parse, size_t bytes);

// The budget in force (default_memory_budget unless a test set another),
// and the most chunks that ran at once and the most memory they held
// together since the last reset.
size_t memory_budget();
unsigned most_chunks_at_once();
size_t most_memory_at_once();

// The most chunks the budget lets run at once, each taking the least a
// chunk takes (at least 1): more threads than this would only wait.
unsigned chunks_the_budget_allows();

// For tests: a budget other than the default (0: the default again), and
// the counts of the most at once back to 0.  Only while no chunk runs.
void set_memory_budget(size_t bytes);
void reset_most_at_once();

// Holds `bytes` of the budget for one chunk from construction (waiting until
// they fit) to destruction.
class ChunkMemory {
public:
    explicit ChunkMemory(size_t bytes);
    ~ChunkMemory();
    ChunkMemory(const ChunkMemory&) = delete;
    ChunkMemory& operator=(const ChunkMemory&) = delete;

private:
    size_t bytes_; // the share held
};

} // namespace compressor
