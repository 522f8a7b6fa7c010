// Progress: the percentage indicator, or with switch D the display program.
#include "display/progress.h"

#include "archive/entry_header.h"
#include "control/console.h"
#include "control/run_state.h"
#include "control/switches.h"
#include "entries/ratio.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

int32_t progress_total = 0;

// The display program's own name: no call is made while it is the entry.
static const char display_program_name[] = "ZEB$DISP.EXE";

// Decimal text of a signed 32-bit number: sign, ten digits and the end.
static const unsigned number_text_size = 12;

void show_progress(int32_t done)
{
    check_break();
    if (switch_on('D')) {
        poll_break();
        if (strcmp(entry_header.stored_path, display_program_name) == 0)
            return;
        char done_text[number_text_size];
        snprintf(done_text, sizeof done_text, "%ld", static_cast<long>(done));
        char total[number_text_size], remaining[number_text_size];
        char mode[2] = {command_mode, '\0'};
        snprintf(total, sizeof total, "%ld", static_cast<long>(progress_total));
        snprintf(remaining, sizeof remaining, "%ld",
                 static_cast<long>(entry_header.compressed_size));
        const char* arguments[] = {display_program_name, own_path, entry_header.stored_path,
                                   total, done_text, remaining, mode, nullptr};
        platform_run_display_program(arguments);
        return;
    }
    if (switch_on('I'))
        return;
    uint16_t ratio = static_cast<uint16_t>(ratio_thousandths(done, progress_total));
    printf("%4d%%\b\b\b\b\b", ratio / 10);
    fflush(stdout);
}

void reset_progress()
{
    progress_total = 0;
}
