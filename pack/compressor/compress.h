// The compressor: turns an entry's bytes into the compressed data of the
// block format, with one of three efforts.
//
//   method 1, best:    cost-based parse over all matches a tree finder
//                      gives, refined in several passes per block; large
//                      inputs are cut into chunks parsed on all cores
//   method 2, normal:  lazy parse over hash chains
//   method 3, fastest: greedy parse over short hash chains
//
// A chunk that would not get smaller (see probe.h) goes out as plain
// blocks, the bytes as they are behind a small head, whatever the method.
// Every method chooses its block boundaries by cost.  The output depends on
// the input and the method only (not on the number of threads), and every
// match stays within the input: none reaches before its first byte or past
// its end, unless the caller hands it the work buffer as the entries
// before the input leave it (compress_after).
#pragma once

#include "pack/writer/bit_writer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace compressor {

inline constexpr int best_method = 1;
inline constexpr int normal_method = 2;
inline constexpr int fastest_method = 3;

// The compressed data of `data` with `method` (1 to 3; other values are
// taken as the nearest of them), using up to `threads` threads (0: one per
// core of the affinity mask, less the helper threads other compressions
// under way hold, so that files compressed side by side share the cores),
// and no more chunks at once than the shared memory budget lets run (see
// memory_budget.h).
// Empty input gives empty output.  nullopt when memory ran out; the
// caller then stores the entry (method 0).
std::optional<std::vector<uint8_t>> compress(std::span<const uint8_t> data, int method, unsigned threads = 0);

// The compressed data of data[history..] (an entry's bytes) as compress()
// gives it, but with its matches free to reach back into data[..history)
// (at most window_size bytes: the decoder's work buffer as the entries
// before left it, laid out so that each byte stands as far back as the
// decoder finds it) except into data[known, history), which the decoder is
// not sure to hold.  compress_after(data, 0, 0, ...) is compress(data, ...).
std::optional<std::vector<uint8_t>> compress_after(std::span<const uint8_t> data, size_t history, size_t known,
                                                   int method, unsigned threads = 0);

// Whether no chunk of data[begin..] would get smaller, each judged with the
// window before it, as compress() and StreamCompressor judge it: then
// every chunk would go out as plain blocks (the bytes themselves with a
// small head), and the caller stores the bytes instead (method 0) without
// compressing them.  On up to `threads` threads as for compress(); stops
// at the first chunk that would shrink.  passes_as_plain() (probe.h) judges
// one chunk.
bool incompressible(std::span<const uint8_t> data, size_t begin = 0, unsigned threads = 0);

// The most threads that are of use to `method` (0 to 3) at once: as many
// chunks as the memory budget lets run at once when each takes what a
// chunk of that method takes.  Each thread keeps the memory its largest
// chunk took (the allocator holds it for the thread), so more threads
// than this would raise the memory in use beyond the budget, not only
// wait.
unsigned useful_threads(int method);

// Each chunk of an input is parsed alone, primed with the window before
// it, and ends a block; its size is fixed so that the output never depends
// on threads, nor on the pieces a streamed input comes in.
inline constexpr uint32_t chunk_size = 512 * 1024;
// Bytes of the input a streamed piece is given before its own: the window,
// and enough for the match finders to take the size they take inside a
// whole input.
inline constexpr size_t stream_prime_size = 64 * 1024;

// The compressor fed in pieces, for inputs too large to hold: the bytes it
// gives, joined, are those compress() gives for the whole input.
class StreamCompressor {
public:
    StreamCompressor(int method, unsigned threads = 0);

    // Compresses the next piece of the input, data[begin..]; data[..begin)
    // are the stream_prime_size input bytes before it (fewer only at the
    // input's start, where begin is 0).  Every piece but the last holds a
    // whole number of chunks.  `out` gets the compressed bytes complete so
    // far; false when memory ran out (the stream is then of no use).
    bool add(std::span<const uint8_t> data, size_t begin, std::vector<uint8_t>& out);

    // The last compressed byte (padded), when there is one; the stream then
    // starts afresh.
    std::vector<uint8_t> finish();

private:
    int method_;            // 1 to 3
    unsigned threads_;      // as for compress()
    writer::BitWriter bits_; // the bits not yet handed out: fewer than eight
};

// Whether an entry compressed to `compressed_size` bytes is worth keeping
// compressed; if not, the caller stores it with method 0.
constexpr bool compression_helps(size_t compressed_size, size_t original_size)
{
    return compressed_size < original_size;
}

} // namespace compressor
