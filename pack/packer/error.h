// The packer's one error type.  Every refusal and failure of the packer is
// thrown as a PackError with the message the user sees (or, for inputs
// refused together, one message per input); the command-line tool catches
// it, prints each message on a line of standard error and ends with its
// exit code.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace packer {

inline constexpr int exit_failure = 1; // bad input, a refusal, a failed read or write
inline constexpr int exit_usage = 2;   // a command line that cannot be understood

class PackError : public std::runtime_error {
public:
    explicit PackError(const std::string& message, int exit_code = exit_failure)
        : std::runtime_error(message), messages_{message}, exit_code_(exit_code)
    {
    }
    // Several refusals at once (at least one), each a line of its own.
    explicit PackError(const std::vector<std::string>& messages)
        : std::runtime_error(messages.front()), messages_(messages), exit_code_(exit_failure)
    {
    }
    const std::vector<std::string>& messages() const { return messages_; }
    int exit_code() const { return exit_code_; }

private:
    std::vector<std::string> messages_; // what the user is told, in order
    int exit_code_;
};

// A usage error: the message is followed by a hint to --help.
inline PackError usage_error(const std::string& message)
{
    return PackError(message, exit_usage);
}

// The text of an errno value, as strerror gives it.
std::string system_error_text(int error_number);

} // namespace packer
