// The run state shared by the subsystems: the own executable's path, what
// has been printed, the counts of the run and its command mode; the one
// fatal reporter and the Break handler, which every subsystem above the
// decoder may call.
#pragma once

#include <cstdarg>
#include <cstdint>

inline constexpr unsigned own_path_size = 512; // up to 511 characters

extern char own_path[own_path_size];  // path of the own executable, as shown
extern const char* program_name;      // own_path behind its last '/'
extern bool banner_shown;             // the banner and archive line are out
extern int16_t error_count;           // non-fatal errors of the run
extern int16_t files_processed;       // entries extracted, tested or listed

// The run's action: 'E' extract, 'L' list, 'T' test; '+' and '-' during the
// display program's start and end calls.
using CommandMode = char;
extern CommandMode command_mode;

extern bool verbose_listing;          // command V
extern bool extract_with_paths;       // command X, or no command

// Ends the run: prints the banner lines when they are not out yet, then a
// line break, the formatted message and a line break; exit code 1.
[[noreturn]] void fatal_error(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Where fatal_error's message goes instead of standard output: a program
// that reads archives for the user (and shows no banner) reports it itself,
// for instance on standard error.  nullptr, the start state: standard output.
extern void (*fatal_reporter)(const char* format, va_list values);

// Prints the two banner lines.
void print_banner();

// Reacts to Break: ignore further Breaks, print "\nBreak signaled!\n", exit 1.
[[noreturn]] void on_break();

// Acts on a Break signal that has arrived since the last look.
void check_break();

// Puts the records of this file back to their start state.
void reset_run_state();
