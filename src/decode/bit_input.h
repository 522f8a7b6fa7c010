// The bit input: one compressed entry's data as a stream of bits, the most
// significant bit of each byte first, read straight from the archive
// stream's buffer and ungarbled on the way when the entry is garbled.
//
// The stream of bytes behind the bits is: the entry's compressed_size data
// bytes (0xFF for each one the file no longer has), then zero bytes without
// end; every one of them is ungarbled for a garbled entry.  The decoders see
// the next 16 bits as the bit window.
//
// The reader keeps up to 64 bits at hand and takes bytes ahead of the bits
// the decoders have used.  What the rest of the program can see is kept as
// if the bytes were taken one at a time only when the window needs them: a
// byte is "fetched" once a bit of it has entered the 16-bit window.
// settle_bit_input() brings compressed_size (the count of data bytes not yet
// fetched) and password_position up to that point, and finish_bit_input()
// also leaves the archive stream right behind the last fetched data byte.
#pragma once

#include "common/format/archive_format.h"
#include "platform/archive_stream.h"

#include <bit>
#include <cstdint>
#include <cstring>

inline constexpr unsigned bit_window_bits = 16; // width of the window the decoders see
inline constexpr unsigned bit_buffer_bits = 64; // bits the reader can hold
inline constexpr unsigned bytes_per_word = 8;   // bytes taken at once on the fast path
inline constexpr unsigned refill_target = 56;   // bits the reader holds at least after a fill
inline constexpr uint8_t missing_byte = 0xFF;   // a data byte the file no longer has
// A word fill takes as many whole bytes as fit, which makes the count's
// bits 3 to 5 all ones: the count ORed with one word less a byte.
static_assert(refill_target == bit_buffer_bits - bytes_per_word);

// What the decoders work with, small enough to stay in registers.  (Fields
// of one machine word each, so that the compiler keeps them apart.)
struct BitReader {
    uint64_t bit_buffer;      // the next bits of the stream, the first at bit 63
    uint64_t bit_count;       // how many leading bits of bit_buffer are valid
    uint64_t source_position; // next byte to take in archive_stream.buffer
};

// Where the bytes come from, and what is needed to count them as fetched.
struct ByteSource {
    uint32_t fast_end;         // a word may be taken while source_position is below it
    uint32_t source_end;       // end of this entry's bytes in archive_stream.buffer
    int64_t run_base;          // bytes moved into bit_buffer = run_base + source_position
    int64_t data_left;         // data bytes not yet brought into the stream buffer
    int64_t data_offset;       // file offset of the entry's first data byte
    EntrySize data_size;       // compressed_size when the entry started
    bool stream_ended;         // the file ended (or failed) while data was left
    int64_t stream_end_offset; // the file offset where it ended
    bool garbled;              // bytes are ungarbled as they are taken
    const uint8_t* key_text;   // the password ("" stands for one zero character)
    unsigned key_length;       // its number of characters, at least 1
    unsigned key_start;        // password_position when the entry started
    unsigned key_index;        // password character for the next byte taken
    uint8_t key_modifier;      // garble_modifier of the entry
};

// The bit input's records: set by start_bit_input, moved on by every read.
// (Kept apart from the DecoderState so that the inline readers below need
// nothing but this header.)  All zero at program start and after
// reset_module_state.
extern BitReader bit_reader;
extern ByteSource byte_source;

// Starts the bit input at the archive stream's position for the entry in
// entry_header, garbled with `password` if at all: the window then
// holds the first 16 bits of its data.
void start_bit_input(const char* password);

// Drops the top n bits of the window (n at most 20) and moves further bits in.
void advance_bits(unsigned n);

// Returns the top n bits of the window (n at most 16; 0 gives 0), then
// drops them.
unsigned read_bits(unsigned n);

// The next 16 bits of the stream.
unsigned bit_window();

// Takes the next byte of the stream: the next data byte (read through the
// stream buffer, 0xFF past the end of the file) or a zero byte once the data
// is used up, ungarbled for a garbled entry.
uint8_t fetch_byte(BitReader& in);

// Sets compressed_size and, for a garbled entry, password_position to what
// they are when the window has just taken in the bits it holds.
void settle_bit_input(BitReader in);

// settle_bit_input() on bit_reader, then moves the archive stream to right
// behind the last data byte fetched, where the next header begins.
void finish_bit_input();

// Takes single bytes until the reader holds at least refill_target bits.
BitReader refill_bytes(BitReader in);

// ---------------------------------------------------------------------------
// The hot path, inlined into the decoders.
// ---------------------------------------------------------------------------

// The word fill of refill_bits(), for a caller that has made sure that
// source_position lies below byte_source.fast_end.
inline void refill_word(BitReader& in)
{
    uint64_t word;
    memcpy(&word, archive_stream.buffer + in.source_position, bytes_per_word);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    in.bit_buffer |= word >> in.bit_count;
    in.source_position += (bit_buffer_bits - 1 - in.bit_count) / 8;
    in.bit_count |= refill_target; // the count plus the bits of the bytes taken
}

// Fills the reader to at least refill_target bits: a whole word from the stream buffer
// when eight of the entry's bytes lie there and the entry is not garbled,
// otherwise byte by byte.  Bits of the word beyond bit_count are the next
// byte's, which the following fill puts in the same place again.
inline void refill_bits(BitReader& in)
{
    if (in.source_position < byte_source.fast_end)
        refill_word(in);
    else
        in = refill_bytes(in);
}

// Makes sure the reader holds at least `needed` bits (at most refill_target).
inline void ensure_bits(BitReader& in, unsigned needed)
{
    if (in.bit_count < needed)
        refill_bits(in);
}

// The top `count` bits (1 to 32) of the held bits; the reader must hold them.
inline unsigned peek_bits(const BitReader& in, unsigned count)
{
    return static_cast<unsigned>(in.bit_buffer >> (bit_buffer_bits - count));
}

// Drops `count` held bits (0 to bit_count).
inline void drop_bits(BitReader& in, unsigned count)
{
    in.bit_buffer <<= count;
    in.bit_count -= count;
}

// The `count` bits (0 to 16) that follow the first `skip` held bits.
inline unsigned bits_after(const BitReader& in, unsigned skip, unsigned count)
{
    return static_cast<unsigned>(((in.bit_buffer << skip) >> 1) >> (bit_buffer_bits - 1 - count));
}
