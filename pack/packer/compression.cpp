// The packer's way into the compressor (see compression.h).
#include "pack/packer/compression.h"

#include "pack/compressor/compress.h"
#include "pack/compressor/lzma2_coder.h"

namespace packer {

namespace {

// The compressor splits a large file among the cores itself; a file of one
// chunk takes one thread whatever is asked.
constexpr unsigned threads_per_core = 0;

} // namespace

CompressedData compress_entry_data(std::span<const uint8_t> content, int method, uint32_t dictionary_limit)
{
    // LZMA2 reaches where the classic probe's window does not (a repeat
    // megabytes back), so it is asked whatever the probe would say.
    if (method == method_lzma2) {
        if (content.empty())
            return {};
        std::optional<std::vector<uint8_t>> coded =
            compressor::lzma2_compress(content, compressor::lzma2_dictionary_for(content.size(), dictionary_limit));
        if (!coded || !compressor::compression_helps(coded->size(), content.size()))
            return {};
        return {static_cast<uint8_t>(method), std::move(*coded)};
    }
    // Data that would not get smaller is stored without compressing it.
    if (method == method_stored || compressor::incompressible(content, 0, threads_per_core))
        return {};
    std::optional<std::vector<uint8_t>> compressed = compressor::compress(content, method, threads_per_core);
    if (!compressed || !compressor::compression_helps(compressed->size(), content.size()))
        return {};
    return {static_cast<uint8_t>(method), std::move(*compressed)};
}

CompressedData compress_entry_data_after(std::span<const uint8_t> buffer, size_t known,
                                         std::span<const uint8_t> content, int method)
{
    if (known == 0 || method == method_stored)
        return compress_entry_data(content, method, 0); // a classic method: no dictionary
    std::vector<uint8_t> data;
    data.reserve(buffer.size() + content.size());
    data.insert(data.end(), buffer.begin(), buffer.end());
    data.insert(data.end(), content.begin(), content.end());
    if (compressor::incompressible(data, buffer.size(), threads_per_core))
        return {};
    std::optional<std::vector<uint8_t>> compressed =
        compressor::compress_after(data, buffer.size(), known, method, threads_per_core);
    if (!compressed || !compressor::compression_helps(compressed->size(), content.size()))
        return {};
    return {static_cast<uint8_t>(method), std::move(*compressed)};
}

} // namespace packer
