// The stored copy: an entry of method 0 is its own original data, read in
// chunks of up to a whole work buffer and ungarbled on the way.
#include "decode/decode.h"

#include "archive/entry_header.h"
#include "decode/decoder_state.h"
#include "common/format/garble.h"
#include "platform/archive_stream.h"

#include <cstring>

// Ungarbles `count` bytes in place, the password position running on from
// the bytes before (as ungarble_byte does, without measuring the password
// for every byte).
void ungarble_block(uint8_t* bytes, size_t count, const char* key)
{
    if (count == 0)
        return;
    bytes[0] = ungarble_byte(bytes[0], key); // settles an out-of-range position
    const char* password = key != nullptr ? key : "";
    size_t length = strlen(password);
    if (length == 0) {
        for (size_t i = 1; i < count; i++)
            bytes[i] = ungarble_byte(bytes[i], key);
        return;
    }
    unsigned position = decoder.password_position;
    for (size_t i = 1; i < count; i++) {
        bytes[i] = garble_byte(bytes[i], entry_header.garble_modifier, static_cast<uint8_t>(password[position]));
        if (++position == length)
            position = 0;
    }
    decoder.password_position = position;
}

void copy_stored(const DecoderHooks& hooks)
{
    decoder.hooks = &hooks;
    int64_t copied = 0;
    hooks.progress(0);
    while (entry_header.compressed_size > 0) {
        uint32_t chunk = entry_header.compressed_size < work_buffer_size
            ? entry_header.compressed_size
            : work_buffer_size;
        if (stream_read_block(decoder.work_buffer, chunk) < chunk)
            decode_failed(DecodeFailure::unreadable);
        if (entry_header.garbled)
            ungarble_block(decoder.work_buffer, chunk, hooks.key);
        hooks.output(decoder.work_buffer, chunk);
        entry_header.compressed_size -= chunk;
        copied += chunk;
        hooks.progress(static_cast<int32_t>(copied));
    }
}
