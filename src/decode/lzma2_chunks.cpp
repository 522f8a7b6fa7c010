// The LZMA2 chunk layer: each chunk begins with a control byte,
//
//   0x00                end of the stream
//   0x01 U U            a plain chunk of U+1 bytes, the dictionary reset first
//   0x02 U U            a plain chunk of U+1 bytes
//   0x03..0x7F          not used
//   1 r r u u u u u U U P P [props]
//                       an LZMA chunk of (u U U)+1 bytes out, P P + 1 bytes in;
//                       r: 0 nothing reset, 1 the coding state reset,
//                       2 the state reset and a properties byte follows,
//                       3 as 2 and the dictionary reset first
//
// sizes big-endian.  The first chunk must reset the dictionary, and the
// first LZMA chunk after a dictionary reset must bring properties.
#include "decode/lzma2.h"
#include "common/per_run.h"
#include "decode/lzma2_state.h"

#include <cstring>

PER_RUN Lzma2State lzma2;

namespace {

inline constexpr uint8_t control_end = 0x00;
inline constexpr uint8_t control_plain_reset = 0x01;
inline constexpr uint8_t control_plain = 0x02;
inline constexpr uint8_t control_lzma = 0x80;        // the lowest LZMA control byte
inline constexpr unsigned reset_shift = 5;           // where an LZMA chunk's reset field lies
inline constexpr unsigned reset_mask = 3;            // its width
inline constexpr unsigned reset_state = 1;           // reset fields from here reset the state
inline constexpr unsigned reset_properties = 2;      // ... and bring a properties byte
inline constexpr unsigned reset_dictionary = 3;      // ... and reset the dictionary
inline constexpr uint8_t unpacked_high_mask = 0x1F;  // bits 16..20 of the unpacked size less one
inline constexpr unsigned lzma_head_bytes = 4;       // unpacked and packed sizes after the control
inline constexpr unsigned plain_head_bytes = 2;      // a plain chunk's size after the control

// How one chunk went.
enum class Chunk {
    decoded,     // it was whole and sound
    paused,      // the call's output limit was reached inside it
    input_end,   // the input ended before its control byte
    stream_end,  // it was the end marker
    truncated,   // the input ended inside it
    corrupt,     // it breaks the format
};

// Reads exactly `count` bytes; false when the input ends first.
bool read_exactly(uint8_t* buffer, size_t count)
{
    size_t got = 0;
    while (got < count) {
        size_t n = lzma2.hooks->read(buffer + got, count - got);
        if (n == 0 || n > count - got)
            return false;
        got += n;
    }
    return true;
}

void reset_dictionary_now()
{
    lzma2_flush();
    lzma2.position = 0;
    lzma2.flushed = 0;
    lzma2.position_base = 0;
    lzma2.dictionary_full = false;
    // The byte before the first: a literal at the start sees 0 as the
    // previous byte.
    lzma2.dictionary[lzma2.dictionary_size - 1] = 0;
    lzma2.need_dictionary_reset = false;
    lzma2.need_properties = true;
}

// `size` bytes of a plain chunk read straight into the dictionary.
bool copy_plain(uint32_t size)
{
    while (size > 0) {
        if (lzma2.position == lzma2.dictionary_size)
            lzma2_wrap();
        uint32_t room = lzma2.dictionary_size - lzma2.position;
        uint32_t run = size < room ? size : room;
        if (!read_exactly(lzma2.dictionary + lzma2.position, run))
            return false;
        lzma2.position += run;
        size -= run;
    }
    lzma2_flush();
    return true;
}

// Makes as much of the chunk in hand as `allowed` lets, and takes that from it.
Chunk continue_chunk(uint64_t& allowed)
{
    uint32_t budget = lzma2.chunk_left < allowed ? lzma2.chunk_left : static_cast<uint32_t>(allowed);
    allowed -= budget;
    if (lzma2.chunk_coded) {
        if (lzma2_continue_chunk(budget) == ChunkProgress::corrupt)
            return Chunk::corrupt;
    } else {
        if (!copy_plain(budget))
            return Chunk::truncated;
        lzma2.chunk_left -= budget;
    }
    return lzma2.chunk_left == 0 ? Chunk::decoded : Chunk::paused;
}

Chunk plain_chunk(uint64_t& allowed)
{
    uint8_t head[plain_head_bytes];
    if (!read_exactly(head, sizeof head))
        return Chunk::truncated;
    lzma2.chunk_left = ((head[0] << 8) | head[1]) + 1u;
    lzma2.chunk_coded = false;
    return continue_chunk(allowed);
}

Chunk lzma_chunk(uint8_t control, uint64_t& allowed)
{
    unsigned reset = (control >> reset_shift) & reset_mask;
    if (reset < reset_properties && lzma2.need_properties)
        return Chunk::corrupt;
    uint8_t head[lzma_head_bytes + 1];
    unsigned head_bytes = lzma_head_bytes + (reset >= reset_properties ? 1 : 0);
    if (!read_exactly(head, head_bytes))
        return Chunk::truncated;
    uint32_t unpacked = ((control & unpacked_high_mask) << 16 | head[0] << 8 | head[1]) + 1u;
    uint32_t packed = (head[2] << 8 | head[3]) + 1u;
    if (reset >= reset_properties) {
        if (!lzma2_set_properties(head[lzma_head_bytes]))
            return Chunk::corrupt;
        lzma2.need_properties = false;
    }
    if (reset >= reset_state)
        lzma2_reset_state();
    if (!read_exactly(lzma2.input, packed))
        return Chunk::truncated;
    memset(lzma2.input + packed, 0, lzma2_input_margin);
    lzma2.chunk_packed = packed;
    if (!lzma2_begin_chunk())
        return Chunk::corrupt;
    lzma2.chunk_left = unpacked;
    lzma2.chunk_coded = true;
    return continue_chunk(allowed);
}

Chunk next_chunk(uint64_t& allowed)
{
    uint8_t control;
    if (lzma2.hooks->read(&control, 1) != 1)
        return Chunk::input_end;
    if (control == control_end)
        return Chunk::stream_end;
    bool resets = control == control_plain_reset ||
                  (control >= control_lzma && ((control >> reset_shift) & reset_mask) == reset_dictionary);
    if (resets)
        reset_dictionary_now();
    else if (lzma2.need_dictionary_reset)
        return Chunk::corrupt;
    if (control >= control_lzma)
        return lzma_chunk(control, allowed);
    if (control == control_plain_reset || control == control_plain)
        return plain_chunk(allowed);
    return Chunk::corrupt;
}

} // namespace

void lzma2_flush()
{
    if (lzma2.position > lzma2.flushed)
        lzma2.hooks->output(lzma2.dictionary + lzma2.flushed, lzma2.position - lzma2.flushed);
    lzma2.flushed = lzma2.position;
}

void lzma2_wrap()
{
    lzma2_flush();
    lzma2.position_base += lzma2.dictionary_size;
    lzma2.position = 0;
    lzma2.flushed = 0;
    lzma2.dictionary_full = true;
}

bool lzma2_start(uint8_t* dictionary, uint32_t size)
{
    if (dictionary == nullptr || size == 0 || size > lzma2_dictionary_limit)
        return false;
    lzma2.dictionary = dictionary;
    lzma2.dictionary_size = size;
    lzma2.position = 0;
    lzma2.flushed = 0;
    lzma2.position_base = 0;
    lzma2.dictionary_full = false;
    lzma2.need_dictionary_reset = true;
    lzma2.need_properties = true;
    lzma2.finished = false;
    lzma2.chunk_left = 0;
    return true;
}

Lzma2Status lzma2_decode(const Lzma2Hooks& hooks, uint64_t output_limit)
{
    if (lzma2.dictionary == nullptr)
        return Lzma2Status::corrupt;
    if (lzma2.finished)
        return lzma2.status;
    lzma2.hooks = &hooks;
    uint64_t allowed = output_limit;
    Chunk chunk;
    do {
        if (lzma2.chunk_left > 0)
            chunk = continue_chunk(allowed);
        else if (allowed == 0)
            chunk = Chunk::paused;
        else
            chunk = next_chunk(allowed);
    } while (chunk == Chunk::decoded);
    if (chunk == Chunk::paused)
        return Lzma2Status::output_limit;
    if (chunk == Chunk::input_end)
        return Lzma2Status::input_end;
    lzma2.finished = true;
    lzma2.status = chunk == Chunk::stream_end ? Lzma2Status::stream_end
                   : chunk == Chunk::truncated ? Lzma2Status::truncated
                                               : Lzma2Status::corrupt;
    return lzma2.status;
}

bool lzma2_between_chunks()
{
    return lzma2.chunk_left == 0;
}
