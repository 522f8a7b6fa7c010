// Method 14: LZMA2 data made by liblzma's raw LZMA2 encoder (preset 9
// extreme, the dictionary chosen per stream), never by code of our own.
// A stream's data is what the module's decoder reads to produce its bytes:
// the encoder's output without the end marker behind its last chunk, which
// the module never reads, since it stops at each entry's size.
//
// The coder's working memory beyond its dictionary (the match finder's
// tables, about 7.5 times the dictionary at this preset) is held in the
// compressor's budget (memory_budget.h) while it runs, so that streams are
// coded side by side only as far as the budget goes (one always runs).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace compressor {

inline constexpr int method_lzma2 = 14;
// The dictionaries a stream may have.
inline constexpr uint32_t lzma2_dictionary_smallest = 4096;
inline constexpr uint32_t lzma2_dictionary_largest = 64u << 20;

// The dictionary for `data_size` bytes of data: the smallest size of the
// form 2^n or 3 * 2^(n-1) (the sizes an LZMA2 stream can name) that holds
// them, at least lzma2_dictionary_smallest, at most `limit`.
uint32_t lzma2_dictionary_for(uint64_t data_size, uint32_t limit);

// The encoder's working memory for `dictionary`, dictionary included, as
// liblzma computes it.
uint64_t lzma2_coder_memory(uint32_t dictionary);

// `content` as one stream's data; nullopt when the encoder fails (memory).
std::optional<std::vector<uint8_t>> lzma2_compress(std::span<const uint8_t> content, uint32_t dictionary);

// The same a piece at a time, for data too large to hold whole.
class Lzma2StreamCoder {
public:
    explicit Lzma2StreamCoder(uint32_t dictionary);
    ~Lzma2StreamCoder();
    Lzma2StreamCoder(const Lzma2StreamCoder&) = delete;
    Lzma2StreamCoder& operator=(const Lzma2StreamCoder&) = delete;

    // Codes the next piece; `out` gets the data made so far (replacing what
    // it held).  False once the encoder has failed.
    bool add(std::span<const uint8_t> piece, std::vector<uint8_t>& out);
    // The data behind the last piece; false when the encoder failed.
    bool finish(std::vector<uint8_t>& out);

private:
    struct Coder;
    std::unique_ptr<Coder> coder_;
};

} // namespace compressor
