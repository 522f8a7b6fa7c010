// Running the setup command: the extraction root as an absolute path, the
// noexec check, and the start (no shell, a program from its descriptor, a
// script by its path) with its signals and exit status.
#include "platform/platform.h"

#include "common/per_run.h"


#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The signals the program starts with at their default action.
static const int default_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};

static const int signal_status_base = 128; // the status of a program ended by signal N is 128 + N

// The program that runs, while it runs (0 otherwise), for pass_on.
PER_RUN static volatile pid_t running_program;

// The environment the program gets: the module's own, less any
// VADIDO_ARCHIVE and VADIDO_TARGET, plus those two.  Built in fixed
// buffers, without the allocator that setenv would bring in.
static const unsigned environment_limit = 4096;  // inherited entries
static const unsigned variable_text_size = 1100; // "VADIDO_TARGET=" and a path
static const char archive_variable[] = "VADIDO_ARCHIVE=";
static const char target_variable[] = "VADIDO_TARGET=";
PER_RUN static char* program_environment[environment_limit + 3];
PER_RUN static char archive_text[variable_text_size];
PER_RUN static char target_text[variable_text_size];

// False when the environment has more entries than fit or a value is too
// long.
static bool build_environment(const char* archive, const char* folder)
{
    unsigned count = 0;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; entry++) {
        if (strncmp(*entry, archive_variable, sizeof archive_variable - 1) == 0 ||
            strncmp(*entry, target_variable, sizeof target_variable - 1) == 0)
            continue;
        if (count == environment_limit)
            return false;
        program_environment[count++] = *entry;
    }
    int archive_length = snprintf(archive_text, sizeof archive_text, "%s%s", archive_variable, archive);
    int target_length = snprintf(target_text, sizeof target_text, "%s%s", target_variable, folder);
    if (archive_length < 0 || static_cast<unsigned>(archive_length) >= sizeof archive_text ||
        target_length < 0 || static_cast<unsigned>(target_length) >= sizeof target_text)
        return false;
    program_environment[count++] = archive_text;
    program_environment[count++] = target_text;
    program_environment[count] = nullptr;
    return true;
}

bool platform_absolute_folder(const char* folder, char* buffer, size_t size)
{
    // The folder's own name as the system resolves it: the module steps into
    // it and back, so that "work/../T" is named ".../T".
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0)
        return false;
    bool named = (folder[0] == '\0' || chdir(folder) == 0) && getcwd(buffer, size) != nullptr;
    bool back = fchdir(here) == 0;
    close(here);
    return named && back;
}

bool platform_on_noexec_file_system(const char* path)
{
    struct statvfs status;
    return statvfs(path, &status) == 0 && (status.f_flag & ST_NOEXEC) != 0;
}

// SIGTERM and SIGHUP while the program runs: it gets them too, and its end
// ends the run.
static void pass_on(int signal_number)
{
    if (running_program > 0)
        kill(running_program, signal_number);
}

static void set_handler(int signal_number, void (*handler)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

static void copy_reason(char* reason, size_t reason_size, int error)
{
    snprintf(reason, reason_size, "%s", strerror(error));
}

// True when the program's file begins with "#!": a script, which its
// interpreter opens again by the path it is given.
static bool is_script(int descriptor)
{
    char head[2];
    return pread(descriptor, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) && head[0] == '#' &&
           head[1] == '!';
}

// The error of a start that failed, set by the child: made with vfork, it
// shares the module's memory until it starts the program or ends.
PER_RUN static volatile int start_error;

// The child's part: every signal at its default and none blocked (the
// module ignores some), then the program, from its descriptor or by its
// path; a failure is left in start_error.
[[noreturn]] static void start_child(const char* program, int descriptor, const char* const* arguments)
{
    for (int signal_number : default_signals)
        set_handler(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    char* const* words = const_cast<char* const*>(arguments);
    if (descriptor >= 0)
        fexecve(descriptor, words, program_environment);
    else
        execve(program, words, program_environment);
    start_error = errno;
    _exit(127);
}

// Starts the program in `folder`; 0 or the error.  The module itself moves
// to the folder (it only waits from now on).  vfork, where fork would bring
// in the C library's whole fork machinery: the module waits until the
// child has started the program or failed to.
static int spawn(pid_t* pid, const char* program, int descriptor, const char* const* arguments,
                 const char* folder)
{
    if (chdir(folder) != 0)
        return errno;
    start_error = 0;
    pid_t child = vfork();
    if (child == 0)
        start_child(program, descriptor, arguments);
    if (child < 0)
        return errno;
    if (start_error != 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return start_error;
    }
    *pid = child;
    return 0;
}

int platform_run_program(const char* program, int descriptor, const char* const* arguments,
                         const char* folder, const char* archive, char* reason, size_t reason_size)
{
    platform_release_folders(); // the program may move them
    bool in_process = platform_in_process();
    if (in_process || !build_environment(archive, folder)) {
        if (descriptor >= 0)
            close(descriptor);
        if (in_process)
            snprintf(reason, reason_size, "not started by an in-process run");
        else
            copy_reason(reason, reason_size, E2BIG);
        return run_not_started;
    }
    set_handler(SIGINT, SIG_IGN);
    set_handler(SIGQUIT, SIG_IGN);
    set_handler(SIGTERM, pass_on);
    set_handler(SIGHUP, pass_on);
    // SIGTERM and SIGHUP wait until the program's id is known.
    sigset_t passed_on, before;
    sigemptyset(&passed_on);
    sigaddset(&passed_on, SIGTERM);
    sigaddset(&passed_on, SIGHUP);
    sigprocmask(SIG_BLOCK, &passed_on, &before);
    pid_t pid = 0;
    int error = spawn(&pid, program, descriptor >= 0 && !is_script(descriptor) ? descriptor : -1, arguments, folder);
    if (descriptor >= 0)
        close(descriptor);
    if (error == 0)
        running_program = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (error != 0) {
        copy_reason(reason, reason_size, error);
        return run_not_started;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    running_program = 0;
    if (WIFSIGNALED(status))
        return signal_status_base + WTERMSIG(status);
    return WEXITSTATUS(status);
}
