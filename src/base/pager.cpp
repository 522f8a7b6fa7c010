// The module's pager (see pager.h): lines are counted as the terminal
// fills them (a line end, or a line as wide as the screen; a tab to the
// next multiple of 8), and the prompt takes the screen's last line.
#include "base/pager.h"

#include "base/run_state.h"
#include "common/per_run.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

static const char more_prompt[] = "-- More: space, Enter a line, q to stop --";
static const unsigned tab_width = 8;
static const int key_next_page = ' ';
static const int key_next_line = '\n';
static const int key_next_line_return = '\r';

struct Pager {
    bool paged;           // the text is shown a screen at a time; set by pager_start
    bool stopped;         // the reader asked to stop; set by the prompt, read by pager_put
    TerminalSize screen;  // the terminal's size, read once a text
    unsigned lines_left;  // lines still free on this screen before the prompt
    unsigned column;      // characters on the line being filled
};

PER_RUN static Pager pager;

void pager_start(bool paged)
{
    memset(&pager, 0, sizeof pager);
    pager.paged = paged;
    if (paged) {
        pager.screen = platform_terminal_size();
        pager.lines_left = pager.screen.rows - 1;
    }
}

// Asks for a key with the screen full; a Break ends the run here, the
// terminal as it was.  The prompt is blanked out before the text goes on.
static void wait_for_key()
{
    printf("%s", more_prompt);
    for (;;) {
        int key = platform_read_key();
        if (key == stdin_interrupted) {
            check_break();
            continue;
        }
        if (key == key_next_page) {
            pager.lines_left = pager.screen.rows - 1;
        } else if (key == key_next_line || key == key_next_line_return) {
            pager.lines_left = 1;
        } else if (key == 'q' || key == 'Q' || key == stdin_end) {
            pager.stopped = true;
        } else {
            continue; // any other key shows nothing more
        }
        break;
    }
    printf("\r%*s\r", static_cast<int>(sizeof more_prompt - 1), "");
}

// Counts one line the terminal has filled.
static void line_filled()
{
    pager.column = 0;
    if (pager.lines_left > 0)
        pager.lines_left--;
}

bool pager_put(char c)
{
    if (pager.stopped)
        return false;
    if (pager.paged && pager.lines_left == 0) {
        wait_for_key();
        if (pager.stopped)
            return false;
    }
    putchar(c);
    if (!pager.paged)
        return true;
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
        line_filled();
    } else if (byte == '\r') {
        pager.column = 0;
    } else if (byte == '\t') {
        pager.column = (pager.column / tab_width + 1) * tab_width;
    } else if ((byte & 0xC0) != 0x80) {
        pager.column++; // the first byte of a character; the rest take no room
    }
    if (pager.column >= pager.screen.columns)
        line_filled();
    return true;
}
