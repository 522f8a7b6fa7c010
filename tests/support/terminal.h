// Running a self-extractor on a pseudo-terminal, for what the module does
// only when a person sits at one: the percentage indicator and questions
// asked with the echo off.
#pragma once

#include <string>
#include <vector>

namespace sfx {

struct TerminalRun {
    int exit_code = -1;   // the exit status, -1 when it did not end normally
    std::string shown;    // everything the terminal showed, output and echo alike
    bool settings_kept = false; // the terminal's local modes and input settings were
                                // the same after the run as before it
};

// One step of a conversation: once the terminal has shown `prompt` (after
// the last step's), type `answer`, or send `signal` to the program when it
// is not 0.
struct TerminalStep {
    std::string prompt;
    std::string answer;
    int signal = 0;
};

// run_on_terminal with several steps and a screen of `rows` by `columns`.
TerminalRun run_conversation(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& cwd, const std::vector<TerminalStep>& steps,
                             unsigned rows = 24, unsigned columns = 80, int timeout_seconds = 60);

// Runs `program` with `arguments` in `cwd` with a new pseudo-terminal as its
// controlling terminal and as its standard input, output and error.  Types
// `answer` once the terminal has shown `prompt` (nothing when `prompt` is
// empty), and ends the run after `timeout_seconds`.
TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& cwd, const std::string& prompt = "",
                            const std::string& answer = "", int timeout_seconds = 60);

// A prompt and what is typed once the terminal has shown it.
struct TerminalAnswer {
    std::string prompt;
    std::string answer;
};

// The same with several prompts, each answered in turn once it shows after
// the one before.
TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& cwd, const std::vector<TerminalAnswer>& answers,
                            int timeout_seconds = 60);

} // namespace sfx
