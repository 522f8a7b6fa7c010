// Symbolic links of the archive (see links.h).
#include "entries/links.h"

#include "archive/crc_accumulator.h"
#include "archive/entry_header.h"
#include "archive/header_reader.h"
#include "base/run_state.h"
#include "base/switches.h"
#include "common/per_run.h"
#include "decode/decode.h"
#include "decode/decoder_state.h"
#include "entries/decoder_hooks.h"
#include "entries/pass_over.h"
#include "common/format/archive_format.h"
#include "common/format/unix_block.h"

#include <cstdint>
#include <cstring>

PER_RUN static char link_target[link_buffer_size + 1]; // the decoded target and a terminator
PER_RUN static unsigned link_length;                   // bytes of it kept (at most link_buffer_size)

// The decoder's output while a link is decoded: every byte feeds the CRC,
// the first link_buffer_size bytes are kept.
static void link_sink(const uint8_t* data, size_t count)
{
    check_break();
    crc_update_block(data, count);
    for (; count > 0 && link_length < link_buffer_size; count--)
        link_target[link_length++] = static_cast<char>(*data++);
}

// A link's target is short: no indicator is shown for it.
static void no_progress(int32_t) {}

bool link_size_acceptable()
{
    return entry_header.original_size > 0 && entry_header.original_size <= link_target_limit;
}

bool decode_link()
{
    crc32 = crc_start_value;
    link_length = 0;
    decoder.password_position = 0;
    DecoderHooks hooks = entry_decoder_hooks();
    hooks.output = link_sink;
    hooks.progress = no_progress;
    decode_by_method(hooks);
    link_target[link_length] = '\0';
    return ~crc32 == entry_header.file_crc;
}

const char* safe_link_target(const char* archive_part)
{
    unsigned folders_above = link_folders_above(archive_part);
    return link_target_safe(link_target, link_length, folders_above) ? link_target : nullptr;
}

const char* listed_link_target()
{
    if ((entry_header.garbled && !switch_on('G')) || !link_size_acceptable()) {
        skip_entry_data();
        return nullptr;
    }
    bool whole = decode_link() && link_length == entry_header.original_size &&
                 memchr(link_target, '\0', link_length) == nullptr;
    return whole ? link_target : nullptr;
}
