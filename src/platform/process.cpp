// The process: its exit and the in-process seam, the own executable's path,
// the Break signals, standard output's console and null device, standard
// input and waiting.
#include "platform/platform.h"

#include "common/per_run.h"
#include "platform/archive_stream.h"
#include "platform/output_file.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Exit and the in-process seam
// ---------------------------------------------------------------------------

// The run's exit routine, Breaks and console.
struct ProcessRun {
    void (*exit_routine)();          // run at every exit of the run; set by the entry point
    volatile sig_atomic_t break_signal;  // the last Break signal, or 0; set by the signal
                                         // handler, read by platform_break_pending
    volatile sig_atomic_t break_ignored; // Breaks no longer count; set by on_break
    bool console_saved;              // console_descriptor is a copy of standard output
                                     // made at the run's start-up
    int console_descriptor;          // that copy, while saved
};

PER_RUN static ProcessRun this_run;

// What belongs to the process and outlives every run in it: the in-process
// runner and the settings tests and fuzz targets make before a run.
struct ProcessState {
    jmp_buf* in_process_return;      // set while platform_run_in_process runs a body
    int in_process_code;             // exit code handed back to that runner
    const char* own_file_override;   // the file in-process runs open as the own executable
    bool sleeps_skipped;             // sleeps return at once (fuzz targets)
};

static ProcessState process = {nullptr, 0, nullptr, false};

void platform_set_exit_routine(void (*routine)())
{
    this_run.exit_routine = routine;
}

void platform_exit(int code)
{
    void (*routine)() = this_run.exit_routine;
    this_run.exit_routine = nullptr; // an exit during the exit routine does not loop
    if (routine != nullptr)
        routine();
    fflush(stdout);
    if (process.in_process_return != nullptr) {
        process.in_process_code = code;
        longjmp(*process.in_process_return, 1);
    }
    _exit(code);
}

bool platform_in_process()
{
    return process.in_process_return != nullptr;
}

int platform_run_in_process(int (*body)(void* context), void* context)
{
    jmp_buf here;
    jmp_buf* outer = process.in_process_return;
    process.in_process_return = &here;
    int code;
    if (setjmp(here) == 0) {
        code = body(context);
        // A body that returns normally still ends the run like the program
        // does: through the exit routine.
        void (*routine)() = this_run.exit_routine;
        this_run.exit_routine = nullptr;
        if (routine != nullptr)
            routine();
        fflush(stdout);
    } else {
        code = process.in_process_code;
    }
    process.in_process_return = outer;
    return code;
}

void platform_reset()
{
    stream_close();
    reset_output_files();
    if (this_run.console_saved)
        close(this_run.console_descriptor);
}

// ---------------------------------------------------------------------------
// The own executable
// ---------------------------------------------------------------------------

static const char self_link[] = "/proc/self/exe"; // the kernel's running file
static const char default_own_name[] = "VADIDO.EXE";

static void copy_cut(char* buffer, size_t size, const char* text)
{
    size_t length = strlen(text);
    if (length > size - 1)
        length = size - 1;
    memcpy(buffer, text, length);
    buffer[length] = '\0';
}

void platform_find_own_path(char* buffer, size_t size, const char* argument_zero)
{
    // readlink does not terminate; a path longer than the buffer is cut to
    // what fits (the stream opens the kernel's handle, not this text).
    char link_text[4096];
    ssize_t length = readlink(self_link, link_text, sizeof link_text - 1);
    if (length > 0) {
        link_text[length] = '\0';
        copy_cut(buffer, size, link_text);
    } else if (argument_zero != nullptr && argument_zero[0] != '\0') {
        copy_cut(buffer, size, argument_zero);
    } else {
        copy_cut(buffer, size, default_own_name);
    }
}

void platform_set_own_file(const char* path)
{
    process.own_file_override = path;
}

const char* platform_own_file_to_open(const char* own_path)
{
    if (process.own_file_override != nullptr)
        return process.own_file_override;
    if (access(self_link, R_OK) == 0)
        return self_link;
    return own_path;
}

// ---------------------------------------------------------------------------
// Break
// ---------------------------------------------------------------------------

static void record_break(int signal_number)
{
    if (!this_run.break_ignored)
        this_run.break_signal = signal_number;
}

void platform_install_break()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = record_break;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read returns
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    this_run.break_ignored = 0;
    this_run.break_signal = 0;
}

bool platform_break_pending()
{
    return this_run.break_signal != 0 && !this_run.break_ignored;
}

void platform_ignore_break()
{
    this_run.break_ignored = 1;
    this_run.break_signal = 0;
}

// ---------------------------------------------------------------------------
// Standard output: console and null device
// ---------------------------------------------------------------------------

void platform_save_console()
{
    if (this_run.console_saved)
        return;
    this_run.console_descriptor = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    this_run.console_saved = this_run.console_descriptor >= 0;
}

static const char null_device[] = "/dev/null";

void platform_stdout_to_null()
{
    fflush(stdout);
    int null_descriptor = open(null_device, O_WRONLY | O_CLOEXEC);
    // Without a null device (a minimal chroot) a descriptor that takes no
    // writes stands in for it: what is printed is dropped, and standard
    // output's number stays taken, so that no file opened later becomes it.
    if (null_descriptor < 0)
        null_descriptor = open("/", O_PATH | O_CLOEXEC);
    if (null_descriptor >= 0) {
        dup2(null_descriptor, STDOUT_FILENO);
        close(null_descriptor);
    }
}

void platform_stdout_to_console()
{
    fflush(stdout);
    clearerr(stdout);
    if (this_run.console_saved)
        dup2(this_run.console_descriptor, STDOUT_FILENO);
}

// ---------------------------------------------------------------------------
// Standard input and waiting
// ---------------------------------------------------------------------------

bool platform_stdout_is_terminal()
{
    return isatty(STDOUT_FILENO) != 0;
}

bool platform_stdin_is_raw_console()
{
    struct termios settings;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &settings) != 0)
        return false;
    return (settings.c_lflag & ICANON) == 0;
}

// Standard input is read a byte at a time with read(), so nothing is read
// ahead of the answer in hand.  The Break signals are blocked while the
// record is looked at and unblocked only inside ppoll, so that a Break that
// arrives just before the wait still ends it instead of being missed.
int platform_read_stdin_char()
{
    fflush(stdout);
    sigset_t breaks, previous;
    sigemptyset(&breaks);
    sigaddset(&breaks, SIGINT);
    sigaddset(&breaks, SIGTERM);
    sigaddset(&breaks, SIGHUP);
    sigprocmask(SIG_BLOCK, &breaks, &previous);
    int result = stdin_interrupted;
    if (!platform_break_pending()) {
        struct pollfd input = {STDIN_FILENO, POLLIN, 0};
        if (ppoll(&input, 1, nullptr, &previous) >= 0 || errno != EINTR) {
            unsigned char byte;
            ssize_t got;
            do {
                got = read(STDIN_FILENO, &byte, 1);
            } while (got < 0 && errno == EINTR && !platform_break_pending());
            result = got == 1 ? byte : (got < 0 && errno == EINTR) ? stdin_interrupted : stdin_end;
        }
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

void platform_skip_sleeps(bool skip)
{
    process.sleeps_skipped = skip;
}

bool platform_sleep_seconds(unsigned seconds)
{
    fflush(stdout);
    if (process.sleeps_skipped)
        return true;
    struct timespec wait = {static_cast<time_t>(seconds), 0};
    return nanosleep(&wait, nullptr) == 0;
}
