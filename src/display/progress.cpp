// Progress of the entry in hand: the percentage indicator, or with switch D
// a call of the external display program, which is handed the state of the
// run as its arguments.
#include "display/progress.h"

#include "archive/entry_header.h"
#include "archive/part_block.h"
#include "base/console.h"
#include "base/ratio.h"
#include "base/run_state.h"
#include "base/switches.h"
#include "common/format/block_format.h"
#include "common/format/texts.h"
#include "common/per_run.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

PER_RUN DisplayState display_state;

// Decimal text of a signed 32-bit number: sign, ten digits and the end.
static const unsigned number_text_size = 12;

// Runs the display program with own_path, stored_path, progress_total,
// `done`, the entry's bytes not yet read and the command mode.
static void call_display_program(int32_t done)
{
    poll_break();
    // No call is made while the display program itself is the entry.
    if (strcmp(entry_header.stored_path, display_program_name) == 0)
        return;
    char total_text[number_text_size];
    char done_text[number_text_size];
    char remaining_text[number_text_size];
    snprintf(total_text, sizeof total_text, "%ld", static_cast<long>(display_state.progress_total));
    snprintf(done_text, sizeof done_text, "%ld", static_cast<long>(done));
    snprintf(remaining_text, sizeof remaining_text, "%ld",
             static_cast<long>(entry_header.compressed_size));
    char mode_text[2] = {run_state.command_mode, '\0'};
    const char* arguments[] = {display_program_name, run_state.own_path, entry_header.stored_path,
                               total_text, done_text, remaining_text, mode_text, nullptr};
    platform_run_display_program(arguments);
}

void show_progress(int32_t done)
{
    check_break();
    if (switch_on('D')) {
        call_display_program(done);
        return;
    }
    if (switch_on('I'))
        return;
    // A part of a file shows how much of the whole file is done.
    int64_t part = done, whole = display_state.progress_total;
    if (part_block.present) {
        part = static_cast<int64_t>(part_block.offset) + done;
        whole = static_cast<int64_t>(part_block.total_size);
        while (whole > INT32_MAX) {
            part >>= 1;
            whole >>= 1;
        }
    }
    uint16_t ratio = static_cast<uint16_t>(ratio_thousandths(static_cast<int32_t>(part), static_cast<int32_t>(whole)));
    printf("%4d%%\b\b\b\b\b", ratio / 10);
    // The indicator shows at once, even on a pipe; the start of an entry
    // that comes out in one block goes out with its end, a moment later.
    if (done > 0 || display_state.progress_total > static_cast<int32_t>(window_size))
        fflush(stdout);
}
