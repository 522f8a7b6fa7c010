// Method 14 through liblzma's raw LZMA2 encoder (see lzma2_coder.h).
#include "pack/compressor/lzma2_coder.h"

#include "pack/compressor/memory_budget.h"

#include <lzma.h>

#include <algorithm>

namespace compressor {

namespace {

constexpr uint32_t lzma2_preset = 9 | LZMA_PRESET_EXTREME;
constexpr uint8_t lzma2_end_marker = 0x00;
constexpr size_t output_step = size_t{1} << 20; // room the output grows by at a time

lzma_options_lzma options_for(uint32_t dictionary)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, lzma2_preset);
    options.dict_size = dictionary;
    return options;
}

// The working memory beyond the dictionary, as the budget holds it.
size_t budget_share(uint32_t dictionary)
{
    uint64_t whole = lzma2_coder_memory(dictionary);
    return static_cast<size_t>(whole > dictionary ? whole - dictionary : 0);
}

} // namespace

uint32_t lzma2_dictionary_for(uint64_t data_size, uint32_t limit)
{
    limit = std::clamp(limit, lzma2_dictionary_smallest, lzma2_dictionary_largest);
    uint64_t size = lzma2_dictionary_smallest;
    for (unsigned bits = 12; size < data_size && size < limit; bits++) {
        uint64_t three_halves = (uint64_t{3} << bits) >> 1; // 3 * 2^(bits-1)
        size = three_halves >= data_size ? three_halves : uint64_t{1} << (bits + 1);
    }
    return static_cast<uint32_t>(std::min<uint64_t>(size, limit));
}

uint64_t lzma2_coder_memory(uint32_t dictionary)
{
    lzma_options_lzma options = options_for(dictionary);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    return lzma_raw_encoder_memusage(filters);
}

struct Lzma2StreamCoder::Coder {
    lzma_options_lzma options;
    lzma_stream stream = LZMA_STREAM_INIT;
    ChunkMemory memory; // the coder's share of the budget while it lives
    bool failed = false;

    explicit Coder(uint32_t dictionary) : options(options_for(dictionary)), memory(budget_share(dictionary))
    {
        lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        failed = lzma_raw_encoder(&stream, filters) != LZMA_OK;
    }
    ~Coder() { lzma_end(&stream); }

    // Runs the encoder over `in` with `action` until it has taken all of it
    // (LZMA_RUN) or ended the stream (LZMA_FINISH), appending to `out`.
    bool code(std::span<const uint8_t> in, lzma_action action, std::vector<uint8_t>& out)
    {
        if (failed)
            return false;
        stream.next_in = in.data();
        stream.avail_in = in.size();
        for (;;) {
            size_t used = out.size();
            out.resize(used + output_step);
            stream.next_out = out.data() + used;
            stream.avail_out = output_step;
            lzma_ret result = lzma_code(&stream, action);
            out.resize(out.size() - stream.avail_out);
            if (result == LZMA_STREAM_END)
                return true;
            if (result != LZMA_OK) {
                failed = true;
                return false;
            }
            if (action == LZMA_RUN && stream.avail_in == 0)
                return true;
        }
    }
};

Lzma2StreamCoder::Lzma2StreamCoder(uint32_t dictionary) : coder_(std::make_unique<Coder>(dictionary)) {}

Lzma2StreamCoder::~Lzma2StreamCoder() = default;

bool Lzma2StreamCoder::add(std::span<const uint8_t> piece, std::vector<uint8_t>& out)
{
    out.clear();
    return coder_->code(piece, LZMA_RUN, out);
}

bool Lzma2StreamCoder::finish(std::vector<uint8_t>& out)
{
    out.clear();
    if (!coder_->code({}, LZMA_FINISH, out) || out.empty() || out.back() != lzma2_end_marker)
        return false;
    out.pop_back(); // the module stops at the entry's size and never reads it
    return true;
}

std::optional<std::vector<uint8_t>> lzma2_compress(std::span<const uint8_t> content, uint32_t dictionary)
{
    Lzma2StreamCoder coder(dictionary);
    std::vector<uint8_t> data, last;
    if (!coder.add(content, data) || !coder.finish(last))
        return std::nullopt;
    data.insert(data.end(), last.begin(), last.end());
    return data;
}

} // namespace compressor
