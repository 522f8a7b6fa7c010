// Cutting an LZMA2 stream into the pieces of a group's members with the
// module's own decoder (src/decode/lzma2*): each piece is what the decoder
// reads while it produces one member's bytes, with the member's size as
// the output limit of its call; the decoder's output is compared with the
// members' bytes on the way.  The decoder keeps its state in one record,
// so cuts take turns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace packer {

// The end of each member's piece in `stream` (the members' contents one
// behind the other in `content`, of `sizes`), decoded with a dictionary of
// `dictionary` bytes.  Throws PackError when the decoder does not give the
// members' bytes from the whole stream, ending with its last chunk.
std::vector<size_t> cut_lzma2_stream(std::span<const uint8_t> stream, std::span<const uint8_t> content,
                                     const std::vector<size_t>& sizes, uint32_t dictionary);

} // namespace packer
