// Fuzz target: one entry's data decoded from an arbitrary stream, stored or
// compressed, plain or garbled, with arbitrary sizes.
//
// Input layout: original size (4 bytes, kept below 4 MiB so that a run stays
// short), compressed size (4 bytes, as given), a mode byte (bit 0: garbled,
// bit 1: stored), the garble modifier, a password length (0 to 3) and that
// many password characters; the rest is the entry's data.
#include "tests/fuzz/fuzz_entry.h"

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "base/switches.h"
#include "decode/decode.h"
#include "entries/decoder_hooks.h"
#include "display/progress.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"

#include <cstring>

namespace {

const uint32_t original_size_limit = 4u << 20;

uint32_t take_dword(const uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

int decode(void* stored)
{
    crc32 = crc_start_value;
    password_position = 0;
    progress_total = entry_header.original_size;
    DecoderHooks hooks = entry_decoder_hooks();
    if (stored != nullptr)
        copy_stored(hooks);
    else
        expand_entry(hooks);
    return 0;
}

} // namespace

FUZZ_ENTRY(decode)
{
    const size_t fixed = 11;
    if (size < fixed)
        return 0;
    static char password[4];
    unsigned password_length = data[10] % 4;
    if (size < fixed + password_length)
        return 0;
    fuzz::fresh_module();
    memcpy(password, data + fixed, password_length);
    password[password_length] = '\0';
    entry_header.original_size = static_cast<int32_t>(take_dword(data) % original_size_limit);
    entry_header.compressed_size = static_cast<int32_t>(take_dword(data + 4));
    entry_header.garbled = (data[8] & 1) != 0 && password_length > 0;
    entry_header.garble_modifier = data[9];
    bool stored = (data[8] & 2) != 0;
    entry_header.method = stored ? 0 : 1;
    switches.password = password;
    size_t header = fixed + password_length;
    stream_open(fuzz::memory_file(data + header, size - header));
    switches.flag[switch_index('I')] = true; // no percentage indicator
    platform_run_in_process(decode, stored ? &entry_header : nullptr);
    stream_close();
    return 0;
}
