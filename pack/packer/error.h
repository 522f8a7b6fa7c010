// The packer's one error type.  Every refusal and failure of the packer is
// thrown as a PackError with the message the user sees; the command-line
// tool catches it, prints it on standard error and ends with its exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace packer {

inline constexpr int exit_failure = 1; // bad input, a refusal, a failed read or write
inline constexpr int exit_usage = 2;   // a command line that cannot be understood

class PackError : public std::runtime_error {
public:
    explicit PackError(const std::string& message, int exit_code = exit_failure)
        : std::runtime_error(message), exit_code_(exit_code)
    {
    }
    int exit_code() const { return exit_code_; }

private:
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
