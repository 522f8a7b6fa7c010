// The bit input: taking the entry's bytes from the archive stream's buffer,
// the zero bytes after the data, ungarbling, and keeping compressed_size,
// password_position and the stream position as the byte-at-a-time window
// leaves them.
#include "decode/bit_input.h"

#include "archive/entry_header.h"
#include "control/switches.h"
#include "decode/decode.h"

BitReader bit_reader = {};
unsigned password_position = 0;

// The password as bytes; an empty or missing one stands for one zero byte.
static const uint8_t* password_text()
{
    const char* text = switches.password != nullptr ? switches.password : "";
    return reinterpret_cast<const uint8_t*>(text);
}

uint8_t ungarble_byte(uint8_t byte)
{
    const uint8_t* text = password_text();
    size_t length = text[0] != 0 ? strlen(reinterpret_cast<const char*>(text)) : 1;
    if (password_position >= length)
        password_position = 0;
    uint8_t key = static_cast<uint8_t>(entry_header.garble_modifier + text[password_position]);
    password_position++;
    if (password_position >= length)
        password_position = 0;
    return byte ^ key;
}

// Makes the bytes from archive_stream.position on (as many as the entry
// still has) the reader's current run of source bytes.
static void take_buffered_data(BitReader& in)
{
    uint32_t position = archive_stream.position;
    int64_t available = archive_stream.length - position;
    int64_t take = available < in.data_left ? available : in.data_left;
    in.data_left -= take;
    in.source_position = position;
    in.source_end = position + static_cast<uint32_t>(take);
    bool word_fits = !in.garbled && in.source_end >= bytes_per_word;
    in.fast_end = word_fits ? in.source_end - (bytes_per_word - 1) : 0;
}

void start_bit_input()
{
    BitReader& in = bit_reader;
    in = {};
    in.data_offset = stream_tell();
    in.data_size = entry_header.compressed_size;
    in.data_left = in.data_size > 0 ? in.data_size : 0;
    in.garbled = entry_header.garbled;
    in.key_text = password_text();
    in.key_length = in.key_text[0] != 0 ? static_cast<unsigned>(strlen(reinterpret_cast<const char*>(in.key_text))) : 1;
    in.key_start = password_position < in.key_length ? password_position : 0;
    in.key_index = in.key_start;
    in.key_modifier = entry_header.garble_modifier;
    take_buffered_data(in);
    refill_bits(in);
}

// The next raw byte once the current run of source bytes is used up.
static uint8_t next_raw_byte(BitReader& in)
{
    if (in.data_left == 0)
        return 0; // the data is used up: zero bytes follow
    if (!in.stream_ended) {
        archive_stream.position = in.source_position;
        if (stream_refill() > 0) {
            take_buffered_data(in);
            return archive_stream.buffer[in.source_position++];
        }
        in.stream_ended = true;
        in.stream_end_offset = stream_tell();
    }
    in.data_left--;
    return missing_byte;
}

uint8_t fetch_byte(BitReader& in)
{
    uint8_t byte = in.source_position < in.source_end
        ? archive_stream.buffer[in.source_position++]
        : next_raw_byte(in);
    if (in.garbled) {
        byte ^= static_cast<uint8_t>(in.key_modifier + in.key_text[in.key_index]);
        if (++in.key_index == in.key_length)
            in.key_index = 0;
    }
    in.bytes_loaded++;
    return byte;
}

void refill_bytes(BitReader& in)
{
    while (in.bit_count < refill_target) {
        in.bit_buffer |= uint64_t{fetch_byte(in)} << (bit_buffer_bits - 8 - in.bit_count);
        in.bit_count += 8;
    }
}

void advance_bits(unsigned n)
{
    ensure_bits(bit_reader, n + bit_window_bits);
    drop_bits(bit_reader, n);
}

unsigned read_bits(unsigned n)
{
    ensure_bits(bit_reader, n + bit_window_bits);
    unsigned value = bits_after(bit_reader, 0, n);
    drop_bits(bit_reader, n);
    return value;
}

unsigned bit_window()
{
    ensure_bits(bit_reader, bit_window_bits);
    return peek_bits(bit_reader, bit_window_bits);
}

// Bytes the byte-at-a-time window has fetched when it holds the bits that
// follow the ones used so far: every byte that one of those bits came from.
static uint64_t bytes_fetched(const BitReader& in)
{
    uint64_t used_bits = in.bytes_loaded * 8 - in.bit_count;
    return (used_bits + bit_window_bits + 7) / 8;
}

void settle_bit_input(const BitReader& in)
{
    uint64_t fetched = bytes_fetched(in);
    if (in.data_size > 0) {
        uint64_t size = static_cast<uint64_t>(in.data_size);
        entry_header.compressed_size = fetched < size ? static_cast<int32_t>(size - fetched) : 0;
    }
    if (in.garbled)
        password_position = static_cast<unsigned>((in.key_start + fetched) % in.key_length);
}

void finish_bit_input()
{
    const BitReader& in = bit_reader;
    settle_bit_input(in);
    uint64_t fetched = bytes_fetched(in);
    uint64_t size = in.data_size > 0 ? static_cast<uint64_t>(in.data_size) : 0;
    int64_t offset = in.data_offset + static_cast<int64_t>(fetched < size ? fetched : size);
    if (in.stream_ended && offset > in.stream_end_offset)
        offset = in.stream_end_offset;
    stream_seek(offset);
}

void reset_bit_input()
{
    bit_reader = {};
    password_position = 0;
}
