// Passwords for ungarbling, from the terminal with its echo off or from the
// first line of a file; never from the command line itself.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

static const char terminal_path[] = "/dev/tty";

// Reads one line from `descriptor` into `buffer` without its line end.
// Returns the line's length, password_too_long or password_unreadable.
static int read_line_from(int descriptor, char* buffer, size_t size)
{
    size_t length = 0;
    for (;;) {
        char byte;
        ssize_t got = read(descriptor, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return password_unreadable;
        if (got == 0 || byte == '\n')
            break;
        if (length + 1 >= size)
            return password_too_long;
        buffer[length++] = byte;
    }
    if (length > 0 && buffer[length - 1] == '\r')
        length--;
    buffer[length] = '\0';
    return static_cast<int>(length);
}

int platform_read_password(const char* prompt, char* buffer, size_t size)
{
    if (platform_in_process())
        return password_unreadable; // tests and fuzz targets never ask at a terminal
    int terminal = open(terminal_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0)
        return password_unreadable;
    // The echo goes off before the prompt is shown, so that nothing typed
    // in answer to it is ever echoed.
    termios saved;
    bool echo_off = tcgetattr(terminal, &saved) == 0;
    if (echo_off) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        tcsetattr(terminal, TCSAFLUSH, &quiet);
    }
    ssize_t ignored = write(terminal, prompt, strlen(prompt));
    int length = read_line_from(terminal, buffer, size);
    if (echo_off)
        tcsetattr(terminal, TCSAFLUSH, &saved);
    ignored = write(terminal, "\n", 1);
    (void)ignored;
    close(terminal);
    return length;
}

int platform_read_first_line(const char* path, char* buffer, size_t size, char* reason, size_t reason_size)
{
    if (platform_in_process()) {
        // A fuzz target's file name may be a terminal or a pipe that never ends.
        snprintf(reason, reason_size, "not read by an in-process run");
        return password_unreadable;
    }
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        snprintf(reason, reason_size, "%s", strerror(errno));
        return password_unreadable;
    }
    int length = read_line_from(file, buffer, size);
    if (length == password_unreadable)
        snprintf(reason, reason_size, "%s", strerror(errno));
    close(file);
    return length;
}
