// The archive's license (see license.h).  Its text is read from the file,
// part by part, a piece at a time, through the stream's positioned reads,
// and shown masked: control bytes (alone or UTF-8-encoded) as '?', tabs and
// line ends kept; a UTF-8 sequence cut by a piece's end is shown whole with
// the next piece.
#include "control/license.h"

#include "archive/license_block.h"
#include "base/console.h"
#include "base/pager.h"
#include "base/run_state.h"
#include "base/shown_text.h"
#include "base/switches.h"
#include "common/format/texts.h"
#include "common/per_run.h"
#include "platform/archive_stream.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

PER_RUN LicenseState license_state;

static const char must_accept_message[] = "The license must be accepted: run with --accept";
static const char not_accepted_message[] = "The license was not accepted";
static const char accept_question[] = "Do you accept the license? [y/N] ";

static const unsigned license_piece_size = 512; // bytes of the text read at a time
static const unsigned utf8_longest = 4;         // bytes of the longest UTF-8 sequence
static const unsigned answer_size = 40;

// "PROGRAM: message" on standard error, exit code 1.
[[noreturn]] static void end_for_license(const char* message)
{
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", shown(run_state.own_path + run_state.program_name_at), message);
    platform_exit(1);
}

// The byte as shown: kept unless it is a control.
static char shown_license_byte(unsigned char c, bool control)
{
    bool kept = !control && c != 0x7F && (c >= 0x20 || c == '\t' || c == '\n' || c == '\r');
    return kept ? static_cast<char>(c) : '?';
}

// Shows the whole pieces of the `held` bytes at `buffer` (a NUL behind
// them), but for a piece that the next read may go on with when more is to
// come; returns the bytes shown, or held + 1 once the reader stopped.
static unsigned show_pieces(const unsigned char* buffer, unsigned held, bool last)
{
    unsigned at = 0;
    while (at < held && (last || held - at >= utf8_longest)) {
        bool control = false;
        unsigned length = buffer[at] < 0x80 ? 1 : high_piece(buffer + at, &control);
        for (unsigned end = at + length; at < end && at < held; at++)
            if (!pager_put(shown_license_byte(buffer[at], control)))
                return held + 1;
    }
    return at;
}

// Shows the text, a screen at a time when `paged`, with a line end behind
// it when it has none.
static void show_license_text(bool paged)
{
    unsigned char buffer[license_piece_size + 1];
    unsigned held = 0, part = 0, part_done = 0;
    char last_shown = '\n';
    pager_start(paged);
    for (;;) {
        while (held < license_piece_size && part < license_block.part_count) {
            unsigned left = license_block.part_size[part] - part_done;
            unsigned count = left < license_piece_size - held ? left : license_piece_size - held;
            if (!stream_read_at(static_cast<uint64_t>(license_block.part_at[part] + part_done), buffer + held, count))
                fatal_error("%s", damaged_file_message);
            held += count;
            part_done += count;
            if (part_done == license_block.part_size[part])
                part++, part_done = 0;
        }
        if (held == 0)
            break;
        buffer[held] = 0;
        unsigned shown_count = show_pieces(buffer, held, part == license_block.part_count);
        if (shown_count > held) {
            last_shown = '\n'; // the prompt's line, blanked, is where the question goes
            break;
        }
        if (shown_count > 0)
            last_shown = static_cast<char>(buffer[shown_count - 1]);
        memmove(buffer, buffer + shown_count, held - shown_count);
        held -= shown_count;
    }
    if (last_shown != '\n')
        putchar('\n');
}

void settle_license()
{
    if (!license_block.complete || run_state.command_mode != 'E' || license_state.accept_given)
        return;
    // Tests and fuzz targets that run the module in process never ask.
    if (quiet_mode() || !platform_stdin_is_terminal() || platform_in_process())
        end_for_license(must_accept_message);
    show_license_text(platform_stdout_is_terminal());
    printf("%s", accept_question);
    char answer[answer_size];
    bool read = read_line(answer, sizeof answer) >= 0;
    trim_blanks(answer);
    if (!read || (strcmp(answer, "y") != 0 && strcmp(answer, "Y") != 0))
        end_for_license(not_accepted_message);
}
