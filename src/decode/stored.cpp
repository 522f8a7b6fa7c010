// The stored copy: an entry of method 0 is its own original data, read in
// chunks of up to a whole work buffer and ungarbled on the way.
#include "decode/decode.h"

#include "archive/entry_header.h"
#include "base/run_state.h"
#include "base/switches.h"
#include "display/progress.h"
#include "entries/output_sink.h"
#include "platform/archive_stream.h"

#include <cstring>

// Ungarbles `count` bytes in place, the password position running on from
// the bytes before (as ungarble_byte does, without measuring the password
// for every byte).
static void ungarble_block(uint8_t* bytes, size_t count)
{
    if (count == 0)
        return;
    bytes[0] = ungarble_byte(bytes[0]); // settles an out-of-range position
    const char* password = switches.password != nullptr ? switches.password : "";
    size_t length = strlen(password);
    if (length == 0) {
        for (size_t i = 1; i < count; i++)
            bytes[i] = ungarble_byte(bytes[i]);
        return;
    }
    unsigned position = password_position;
    for (size_t i = 1; i < count; i++) {
        bytes[i] ^= static_cast<uint8_t>(entry_header.garble_modifier + static_cast<uint8_t>(password[position]));
        if (++position == length)
            position = 0;
    }
    password_position = position;
}

void copy_stored()
{
    int64_t copied = 0;
    show_progress(0);
    while (entry_header.compressed_size > 0) {
        uint32_t chunk = entry_header.compressed_size < static_cast<int32_t>(work_buffer_size)
            ? static_cast<uint32_t>(entry_header.compressed_size)
            : work_buffer_size;
        if (stream_read_block(work_buffer, chunk) < chunk)
            fatal_error("Can't read file!  Damaged file?");
        if (entry_header.garbled)
            ungarble_block(work_buffer, chunk);
        output_sink(work_buffer, chunk);
        entry_header.compressed_size -= static_cast<int32_t>(chunk);
        copied += chunk;
        show_progress(static_cast<int32_t>(copied));
    }
}
