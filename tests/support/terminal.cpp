// Runs a program on a pseudo-terminal (see terminal.h).
#include "tests/support/terminal.h"

#include "tests/support/sfx.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace sfx {

namespace {

// Runs in the forked child and never returns. It leaves through _exit() so that the exit handlers
// and buffered output copied from the test process are not run or written a second time.
[[noreturn]] void start_on_terminal(const char* terminal, const std::string& program, char** argv,
                                    const std::string& cwd)
{
    // Must come before the open: a session leader without a controlling terminal acquires the one
    // it opens, which a process still in the old session would not.
    setsid();
    int slave = open(terminal, O_RDWR); // the session's controlling terminal from now on
    if (slave < 0 || chdir(cwd.c_str()) != 0)
        _exit(127);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    // If the test process had a standard stream closed, `slave` may itself be 0, 1 or 2, and
    // closing it would take that stream away.
    if (slave > 2)
        close(slave);
    // Ignored signals stay ignored across execv(), so the program would otherwise inherit that
    // from the test process.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    execv(program.c_str(), argv);
    _exit(127);
}

} // namespace

TerminalRun run_conversation(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& cwd, const std::vector<TerminalStep>& steps, unsigned rows,
                             unsigned columns, int timeout_seconds)
{
    TerminalRun result;
    // O_CLOEXEC keeps the program from holding the master side itself, and O_NOCTTY keeps this
    // terminal from becoming the test process's own.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return result;
    struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    struct termios before = {};
    tcgetattr(master, &before);
    std::string terminal = ptsname(master);
    // `argv` points into these strings, so `words` must stay unchanged until the fork.
    std::vector<std::string> words = command_for(program, arguments, cwd);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0)
        start_on_terminal(terminal.c_str(), words.front(), argv.data(), cwd);
    size_t step = 0;        // steps taken so far
    size_t looked_from = 0; // where the next step's prompt is looked for in what was shown
    // Only polls that stay quiet for 100 ms count, ten to a second: a timeout of 5 allows 50 of
    // them in total, and time spent reading output is not counted.
    for (int waited = 0; waited < timeout_seconds * 10;) {
        struct pollfd ready = {master, POLLIN, 0};
        if (poll(&ready, 1, 100) == 0) {
            waited++;
            continue;
        }
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0 && errno != EINTR)
            break; // EIO: the last holder of the terminal has closed it
        if (got > 0)
            result.shown.append(buffer, static_cast<size_t>(got));
        // One read may show several prompts, and a prompt may arrive split over reads, so the
        // search covers all output after the last match. With two steps waiting for "? " and "A?
        // B? " shown, they match at 1 and 4.
        while (step < steps.size()) {
            size_t at = result.shown.find(steps[step].prompt, looked_from);
            if (at == std::string::npos)
                break;
            looked_from = at + steps[step].prompt.size();
            if (steps[step].signal != 0) {
                kill(child, steps[step].signal);
            } else {
                ssize_t written = write(master, steps[step].answer.data(), steps[step].answer.size());
                (void)written;
            }
            step++;
        }
    }
    kill(child, SIGKILL); // nothing when it has ended already
    int status = 0;
    waitpid(child, &status, 0);
    struct termios after = {};
    // The master stays open until the child has ended, so these are the settings the program left
    // behind.
    tcgetattr(master, &after);
    close(master);
    // Compares just the input and local modes and the two read limits; a change to output modes or
    // other control characters goes unnoticed.
    result.settings_kept = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
                           before.c_cc[VMIN] == after.c_cc[VMIN] && before.c_cc[VTIME] == after.c_cc[VTIME];
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    return result;
}

TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& cwd, const std::string& prompt, const std::string& answer,
                            int timeout_seconds)
{
    std::vector<TerminalStep> steps;
    // An empty prompt means no step at all, so `answer` is not sent and the program simply runs to
    // its end.
    if (!prompt.empty())
        steps.push_back({prompt, answer, 0});
    return run_conversation(program, arguments, cwd, steps, 24, 80, timeout_seconds);
}

TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& cwd, const std::vector<TerminalAnswer>& answers,
                            int timeout_seconds)
{
    std::vector<TerminalStep> steps;
    for (const TerminalAnswer& answer : answers)
        steps.push_back({answer.prompt, answer.answer, 0});
    return run_conversation(program, arguments, cwd, steps, 24, 80, timeout_seconds);
}

} // namespace sfx
