// The decoder's hooks for the entry in hand, and the pause before the
// report of damaged data in a garbled entry.
#include "entries/decoder_hooks.h"

#include "archive/entry_header.h"
#include "base/console.h"
#include "base/run_state.h"
#include "base/switches.h"
#include "display/progress.h"
#include "entries/output_sink.h"
#include "common/format/texts.h"

static const unsigned bad_data_pause_seconds = 5;
static const char bad_data_message[] = "Bad file data";

[[noreturn]] static void report_failure(DecodeFailure failure)
{
    if (failure == DecodeFailure::unreadable)
        fatal_error("%s", damaged_file_message);
    if (entry_header.garbled)
        pause_seconds(bad_data_pause_seconds);
    fatal_error("%s", bad_data_message);
}

DecoderHooks entry_decoder_hooks()
{
    return {output_sink, show_progress, switches.password != nullptr ? switches.password : "",
            report_failure};
}
