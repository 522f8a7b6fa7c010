// One entry's data decoded on its own (module_api.h), as the module
// decodes an entry of an archive: from the stream into the output file,
// through the hooks extraction gives the decoder.
#include "api/module_api.h"

#include "archive/crc_accumulator.h"
#include "archive/entry_header.h"
#include "base/switches.h"
#include "decode/decode.h"
#include "decode/decoder_state.h"
#include "display/progress.h"
#include "entries/decoder_hooks.h"
#include "entries/entries_state.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"

namespace {

// What the run returns when it ends without a fatal error (a fatal ending
// returns its exit code, 0 or more).
const int decoded = -1;

int decode(void*)
{
    crc32 = crc_start_value;
    decoder.password_position = 0;
    display_state.progress_total = entry_header.original_size;
    DecoderHooks hooks = entry_decoder_hooks();
    if (entry_header.method == 0)
        copy_stored(hooks);
    else
        expand_entry(hooks);
    return decoded;
}

} // namespace

bool module_decode_entry(const ModuleDecodeRequest& request, ModuleDecodeOutcome* outcome)
{
    entry_header.original_size = request.original_size;
    entry_header.compressed_size = request.compressed_size;
    entry_header.garbled = request.garbled;
    entry_header.garble_modifier = request.garble_modifier;
    entry_header.method = request.method;
    switches.password = request.password;
    switches.flag[switch_index('I')] = true; // no percentage indicator
    stream_open(request.input);
    platform_set_output_root(request.output_root);
    entries_state.output_file = platform_create_file(request.output);
    if (entries_state.output_file == nullptr) {
        stream_close();
        return false;
    }
    int code = platform_run_in_process(decode, nullptr);
    if (entries_state.output_file != nullptr)
        platform_close_file(entries_state.output_file);
    entries_state.output_file = nullptr;
    *outcome = {code != decoded, code, entry_header.compressed_size, stream_tell(), decoder.password_position};
    stream_close();
    return true;
}
