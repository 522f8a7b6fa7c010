// The packer's way into the compressor: the entry data of one file under
// the chosen method, or the file itself when compressing would not make it
// smaller.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace packer {

inline constexpr int method_stored = 0;
inline constexpr int method_best = 1;
inline constexpr int method_fastest = 3;
inline constexpr int method_lzma2 = 14;

struct CompressedData {
    uint8_t method = method_stored; // the method byte of the header
    std::vector<uint8_t> bytes;     // the compressed data; empty when stored
};

// Compresses `content` with `method` (1 best .. 3 fastest, 14 LZMA2 with a
// dictionary of at most `dictionary_limit` bytes; 0 stores).  The result
// is method 0 with no bytes when the compressed data would not be smaller
// than the content (or memory ran out): the caller then stores the content
// itself.
CompressedData compress_entry_data(std::span<const uint8_t> content, int method, uint32_t dictionary_limit);

// The same for an entry of a solid group (methods 1 to 3), whose matches may reach into `buffer`,
// the decoder's work buffer (window_size bytes, in index order) as the
// entries before it leave it, of which only [0, known) was written by
// them.  With known 0 it is compress_entry_data.
CompressedData compress_entry_data_after(std::span<const uint8_t> buffer, size_t known,
                                         std::span<const uint8_t> content, int method);

} // namespace packer
