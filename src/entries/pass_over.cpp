// Passing over an entry, and the decoding by method (see pass_over.h).
#include "entries/pass_over.h"

#include "archive/entry_header.h"
#include "archive/group_block.h"
#include "archive/header_reader.h"
#include "base/run_state.h"
#include "base/switches.h"
#include "decode/decoder_state.h"
#include "entries/decoder_hooks.h"
#include "entries/entries_state.h"
#include "platform/archive_stream.h"

#include <cstring>

// The copy of an LZMA2 stream's state for a decoding done twice could not
// be had.
static const char out_of_memory_message[] = "Out of memory";

static void discard_output(const uint8_t*, size_t) {}

static void no_progress(int32_t) {}

// True when the entry in hand must be decoded to be passed over: not when
// its data has been decoded already (a link refused for its target).  A
// member of an LZMA2 stream is decoded also when its piece is empty (the
// decoder read its bytes' source with the member before it); the packer
// stores the links of such a group outside the stream.
static bool decoded_to_pass_over()
{
    bool decoding_run = run_state.command_mode == 'E' || run_state.command_mode == 'T';
    bool decodable = !entry_header.garbled || switch_on('G');
    bool data_ahead = stream_tell() < archive_reader.entry_data_end || entry_header.method == method_lzma2;
    return decoding_run && decodable && data_ahead && entry_header.file_type != file_type_directory &&
           later_members_depend();
}

void decode_by_method(const DecoderHooks& hooks)
{
    if (entry_header.method == method_stored)
        copy_stored(hooks);
    else if (entry_header.method == method_lzma2)
        decode_lzma2_entry(hooks);
    else
        expand_entry(hooks);
}

void pass_over_entry()
{
    if (!decoded_to_pass_over()) {
        skip_entry_data();
        return;
    }
    DecoderHooks hooks = entry_decoder_hooks();
    hooks.output = discard_output;
    hooks.progress = no_progress;
    decoder.password_position = 0;
    decode_by_method(hooks);
}

void keep_work_buffer()
{
    if (!group_place.member)
        return;
    memcpy(entries_state.kept_work_buffer, decoder.work_buffer, work_buffer_size);
    if (entry_header.method == method_lzma2 &&
        (entries_state.keep_lzma2 == nullptr || !entries_state.keep_lzma2()))
        fatal_error("%s", out_of_memory_message);
}

void restore_work_buffer()
{
    if (!group_place.member)
        return;
    memcpy(decoder.work_buffer, entries_state.kept_work_buffer, work_buffer_size);
    if (entry_header.method == method_lzma2 && entries_state.restore_lzma2 != nullptr)
        entries_state.restore_lzma2();
}
