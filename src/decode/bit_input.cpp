// The bit input: taking the entry's bytes from the archive stream's buffer,
// the zero bytes after the data, ungarbling, and keeping compressed_size,
// password_position and the stream position as the byte-at-a-time window
// leaves them.
#include "decode/bit_input.h"

#include "archive/entry_header.h"
#include "common/per_run.h"
#include "decode/decode.h"
#include "decode/decoder_state.h"
#include "common/format/garble.h"

PER_RUN BitReader bit_reader;
PER_RUN ByteSource byte_source;

// The password as bytes; an empty or missing one stands for one zero byte.
static const uint8_t* password_text(const char* key)
{
    return reinterpret_cast<const uint8_t*>(key != nullptr ? key : "");
}

uint8_t ungarble_byte(uint8_t byte, const char* password)
{
    const uint8_t* text = password_text(password);
    size_t length = text[0] != 0 ? strlen(reinterpret_cast<const char*>(text)) : 1;
    if (decoder.password_position >= length)
        decoder.password_position = 0;
    uint8_t plain = garble_byte(byte, entry_header.garble_modifier, text[decoder.password_position]);
    decoder.password_position++;
    if (decoder.password_position >= length)
        decoder.password_position = 0;
    return plain;
}

// Makes the bytes from archive_stream.position on (as many as the entry
// still has) the reader's current run of source bytes; `in` has taken
// `loaded` bytes so far.
static void take_buffered_data(BitReader& in, int64_t loaded)
{
    ByteSource& source = byte_source;
    uint32_t position = archive_stream.position;
    int64_t available = archive_stream.length - position;
    int64_t take = available < source.data_left ? available : source.data_left;
    source.data_left -= take;
    source.run_base = loaded - position;
    source.source_end = position + static_cast<uint32_t>(take);
    bool word_fits = !source.garbled && source.source_end >= bytes_per_word;
    source.fast_end = word_fits ? source.source_end - (bytes_per_word - 1) : 0;
    in.source_position = position;
}

// Bytes moved into the reader's bit buffer so far.
static int64_t bytes_loaded(BitReader in)
{
    return byte_source.run_base + in.source_position;
}

void start_bit_input(const char* password)
{
    ByteSource& source = byte_source;
    source = {};
    source.data_offset = stream_tell();
    source.data_size = entry_header.compressed_size;
    source.data_left = source.data_size;
    source.garbled = entry_header.garbled;
    source.key_text = password_text(password);
    const char* key = reinterpret_cast<const char*>(source.key_text);
    source.key_length = key[0] != 0 ? static_cast<unsigned>(strlen(key)) : 1;
    source.key_start = decoder.password_position < source.key_length ? decoder.password_position : 0;
    source.key_index = source.key_start;
    source.key_modifier = entry_header.garble_modifier;
    bit_reader = {};
    take_buffered_data(bit_reader, 0);
    refill_bits(bit_reader);
}

// The next raw byte once the current run of source bytes is used up.
static uint8_t next_raw_byte(BitReader& in)
{
    ByteSource& source = byte_source;
    if (source.data_left > 0 && !source.stream_ended) {
        archive_stream.position = in.source_position;
        if (stream_refill() > 0) {
            take_buffered_data(in, bytes_loaded(in));
            return archive_stream.buffer[in.source_position++];
        }
        source.stream_ended = true;
        source.stream_end_offset = stream_tell();
    }
    source.run_base++; // a byte that is not in the stream buffer
    if (source.data_left == 0)
        return 0; // the data is used up: zero bytes follow
    source.data_left--;
    return missing_byte;
}

uint8_t fetch_byte(BitReader& in)
{
    ByteSource& source = byte_source;
    uint8_t byte = in.source_position < source.source_end
        ? archive_stream.buffer[in.source_position++]
        : next_raw_byte(in);
    if (source.garbled) {
        byte = garble_byte(byte, source.key_modifier, source.key_text[source.key_index]);
        if (++source.key_index == source.key_length)
            source.key_index = 0;
    }
    return byte;
}

BitReader refill_bytes(BitReader in)
{
    while (in.bit_count < refill_target) {
        in.bit_buffer |= uint64_t{fetch_byte(in)} << (bit_buffer_bits - 8 - in.bit_count);
        in.bit_count += 8;
    }
    return in;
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
static uint64_t bytes_fetched(BitReader in)
{
    uint64_t used_bits = static_cast<uint64_t>(bytes_loaded(in)) * 8 - in.bit_count;
    return (used_bits + bit_window_bits + 7) / 8;
}

void settle_bit_input(BitReader in)
{
    const ByteSource& source = byte_source;
    uint64_t fetched = bytes_fetched(in);
    if (source.data_size > 0) {
        uint64_t size = source.data_size;
        entry_header.compressed_size = fetched < size ? static_cast<EntrySize>(size - fetched) : 0;
    }
    if (source.garbled)
        decoder.password_position = static_cast<unsigned>((source.key_start + fetched) % source.key_length);
}

void finish_bit_input()
{
    const ByteSource& source = byte_source;
    settle_bit_input(bit_reader);
    uint64_t fetched = bytes_fetched(bit_reader);
    uint64_t size = source.data_size > 0 ? static_cast<uint64_t>(source.data_size) : 0;
    int64_t offset = source.data_offset + static_cast<int64_t>(fetched < size ? fetched : size);
    if (source.stream_ended && offset > source.stream_end_offset)
        offset = source.stream_end_offset;
    stream_seek(offset);
}
