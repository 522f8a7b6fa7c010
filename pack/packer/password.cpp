// The garbling password (see password.h).
#include "pack/packer/password.h"

#include "pack/packer/error.h"
#include "pack/packer/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace packer {

namespace {

constexpr int terminal = STDIN_FILENO;
constexpr size_t max_password_file = 4096; // bytes looked at for the first line
constexpr int signals_that_end[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct termios saved_terminal;

extern "C" void restore_echo_and_end(int signal_number)
{
    tcsetattr(terminal, TCSANOW, &saved_terminal);
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Turns echo off for its lifetime, keeping the line feed visible.
class EchoOff {
public:
    EchoOff()
    {
        if (tcgetattr(terminal, &saved_terminal) != 0)
            throw PackError("cannot ask for the password: " + system_error_text(errno));
        struct sigaction action = {};
        action.sa_handler = restore_echo_and_end;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(signals_that_end); i++) {
            sigaction(signals_that_end[i], nullptr, &previous_[i]);
            if (previous_[i].sa_handler != SIG_IGN) // ignored at start: stays so
                sigaction(signals_that_end[i], &action, nullptr);
        }
        struct termios quiet = saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(terminal, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        tcsetattr(terminal, TCSANOW, &saved_terminal);
        for (size_t i = 0; i < std::size(signals_that_end); i++)
            sigaction(signals_that_end[i], &previous_[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    struct sigaction previous_[std::size(signals_that_end)];
};

void drop_line_end(std::string& line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

} // namespace

std::string read_typed_line(const char* prompt)
{
    // Echo goes off before the prompt shows, so that nothing typed at
    // the prompt can appear on the screen.
    EchoOff echo_off;
    fputs(prompt, stderr);
    fflush(stderr);
    std::string line;
    char c;
    for (;;) {
        ssize_t got = read(terminal, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        line += c;
    }
    drop_line_end(line);
    return line;
}

void check_password(const std::string& password)
{
    if (password.empty())
        throw PackError("the password is empty");
    if (password.find(' ') != std::string::npos)
        throw PackError("the password holds a blank, which cannot be typed behind the "
                        "self-extractor's -g switch");
    if (password.find('\0') != std::string::npos)
        throw PackError("the password holds a NUL byte");
}

std::string read_first_line(const std::string& path)
{
    FileStart start = read_file_start(path, max_password_file);
    std::string line = start.bytes.substr(0, start.bytes.find('\n'));
    if (line.size() == start.bytes.size() && start.longer)
        throw PackError(path + ": the first line is longer than " +
                        std::to_string(max_password_file) + " bytes");
    drop_line_end(line);
    return line;
}

std::string read_password_file(const std::string& path)
{
    std::string line = read_first_line(path);
    check_password(line);
    return line;
}

std::string ask_password()
{
    if (!isatty(terminal))
        throw PackError("--password asks at the terminal, but standard input is not one; "
                        "use --password-file FILE");
    std::string password = read_typed_line("Password: ");
    check_password(password);
    if (read_typed_line("Password again: ") != password)
        throw PackError("the two passwords differ");
    return password;
}

} // namespace packer
