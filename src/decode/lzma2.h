// The LZMA2 decoder: a stream of chunks, each either a plain copy or a run
// of LZMA-coded data, decoded into a dictionary buffer that the caller gives
// once and that keeps its contents from one call to the next, so that a
// stream cut into pieces at chunk boundaries (one piece an entry), or
// decoded a given number of bytes at a time (one entry's bytes a call),
// decodes as the whole stream does.
//
// The data is pulled through the hooks' read procedure and is untrusted:
// every length in it is checked against the buffers, and a damaged stream
// ends the decoding with a status, never with a read or write outside them.
// Every decoded byte reaches the hooks' output procedure, in order, in
// blocks of at most the dictionary's size: when the write index reaches the
// end of the dictionary and at the end of every chunk.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest dictionary the decoder takes.
inline constexpr uint32_t lzma2_dictionary_limit = 64u << 20;
// The smallest dictionary a stream may assume, and the step the room for
// one is rounded up to: a stream made for a dictionary of `named` bytes may
// refer as far back as lzma2_dictionary_room(named), as liblzma's decoder
// lets it.  A size named above lzma2_dictionary_limit gets the limit; a
// caller that must not decode such a stream refuses it first.
inline constexpr uint32_t lzma2_dictionary_minimum = 4096;
inline constexpr uint32_t lzma2_dictionary_step = 16;
constexpr uint32_t lzma2_dictionary_room(uint32_t named)
{
    uint32_t room = named < lzma2_dictionary_minimum ? lzma2_dictionary_minimum : named;
    return room > lzma2_dictionary_limit ? lzma2_dictionary_limit
                                         : (room + lzma2_dictionary_step - 1) & ~(lzma2_dictionary_step - 1);
}

// How a call of lzma2_decode ended.
enum class Lzma2Status {
    stream_end,   // the end marker was read; every byte before it was handed out
    input_end,    // the input ended between two chunks; a later call may go on
    output_limit, // the call handed out as many bytes as it was allowed; a later
                  // call goes on where it stopped, also inside a chunk or a match
    truncated,    // the input ended inside a chunk
    corrupt,      // the data breaks the format
};

// No limit on the bytes one call hands out.
inline constexpr uint64_t lzma2_no_limit = UINT64_MAX;

// What the caller gives the decoder.
struct Lzma2Hooks {
    // Reads up to `count` bytes of the stream into `buffer` and returns how
    // many came; fewer than asked only at the end of the input.
    size_t (*read)(uint8_t* buffer, size_t count);
    // Takes each block of decoded bytes, in order.
    void (*output)(const uint8_t* data, size_t count);
};

// Starts a new stream on `dictionary` of `size` bytes (1 to
// lzma2_dictionary_limit; false for any other size): nothing decoded yet,
// and the first chunk must reset the dictionary.  The buffer stays the
// caller's; the decoder uses it until the next lzma2_start.
bool lzma2_start(uint8_t* dictionary, uint32_t size);

// Decodes chunks until the end marker, the end of the input, damage, or
// until `output_limit` bytes have been handed out in this call (then it
// reads nothing further).  After stream_end, truncated or corrupt every
// further call returns the same status without reading; after input_end
// and output_limit the next call goes on, the dictionary and the coder's
// state kept, so that a stream can be cut into pieces by its input (at
// chunk boundaries) or by its output (anywhere).
Lzma2Status lzma2_decode(const Lzma2Hooks& hooks, uint64_t output_limit = lzma2_no_limit);

// True when the decoding stands between two chunks: every chunk begun has
// been decoded to its end.
bool lzma2_between_chunks();
