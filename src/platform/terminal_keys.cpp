// The terminal for the module's pager: whether standard input is one, the
// size of the screen, and one key read with the line discipline's editing
// and echo off for that read only, the settings put back as they were
// before the key is handed on, also when a Break cut the read short.
#include "platform/platform.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// The screen assumed when the terminal does not tell its size.
static const unsigned default_rows = 24;
static const unsigned default_columns = 80;

bool platform_stdin_is_terminal()
{
    return isatty(STDIN_FILENO) != 0;
}

TerminalSize platform_terminal_size()
{
    struct winsize size = {};
    TerminalSize screen = {default_rows, default_columns};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 1 && size.ws_col > 0) {
        screen.rows = size.ws_row;
        screen.columns = size.ws_col;
    }
    return screen;
}

int platform_read_key()
{
    struct termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return platform_read_stdin_char();
    struct termios single = saved;
    single.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    single.c_cc[VMIN] = 1;
    single.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &single);
    int key = platform_read_stdin_char();
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return key;
}
