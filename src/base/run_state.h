// The run state shared by the subsystems: the own executable's path, what
// has been printed, the counts of the run and its command mode; the one
// fatal reporter and the Break handler, which every subsystem above the
// decoder may call.
#pragma once

#include <cstdarg>
#include <cstdint>

inline constexpr unsigned own_path_size = 512; // up to 511 characters

// The run's action: 'E' extract, 'L' list, 'T' test; '+' and '-' during the
// display program's start and end calls.
using CommandMode = char;

// Texts masked for printing (base/shown_text.cpp): a few rotating slots, so
// that several such texts can go into one message.
inline constexpr int shown_slot_count = 4;
inline constexpr unsigned shown_slot_size = 512; // up to 511 characters

// The state of the run shared by the subsystems.  All zero at program start
// (and after reset_module_state); a zero command_mode is never read, since
// the driver settles it before any output that shows it.
struct RunState {
    char own_path[own_path_size]; // the own executable's path as shown; set by find_own_path,
                                  // read by the banner, the driver and the display program
    unsigned program_name_at;     // where the name behind own_path's last '/' starts; set
                                  // with own_path, read by the banner
    bool banner_shown;            // the banner and archive lines are out; set by the driver,
                                  // read by fatal_error
    int32_t error_count;          // non-fatal errors of the run; counted by extract and test,
                                  // read by the entry point at the end
    int32_t files_processed;      // entries extracted, tested or listed; counted by the driver,
                                  // read by the listing, the totals and the setup command
    CommandMode command_mode;     // set by the driver; read by it and the display program
    bool verbose_listing;         // command V; set by the driver, read by the listing
    bool extract_with_paths;      // command X or none; set by the driver, read by extract
    bool output_silenced;         // standard output is on the null device for a silent pass;
                                  // set by the setup command's test, read by fatal_error,
                                  // which gives it back first
    bool failures_to_stderr;      // the GNU-style form and installers: each failed entry is
                                  // also reported as "PROGRAM: PATH: reason" on standard error;
                                  // set by its parser, the installer's rules and vadido-unpack,
                                  // read by count_failure
    bool installer;               // the archive has a setup command: folders are made without
                                  // asking, failures are also told on standard error, and a
                                  // run must extract what it was meant to; set by the driver,
                                  // read by the output rules, selection and fatal_error
    bool damaged_output_removed;  // an entry whose data fails its test leaves nothing: its new
                                  // file is removed, a file it was to replace stays as it was;
                                  // set by vadido-unpack, read by extract
    char shown_slots[shown_slot_count][shown_slot_size]; // masked copies made by shown()
    int next_shown_slot;          // the slot shown() fills next
};

extern RunState run_state;

// Ends the run: prints the banner lines when they are not out yet, then a
// line break, the formatted message and a line break; exit code 1.
[[noreturn]] void fatal_error(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Where fatal_error's message goes instead of standard output: a program
// that reads archives for the user (and shows no banner) reports it itself,
// for instance on standard error.  nullptr, the start state: standard output.
extern void (*fatal_reporter)(const char* format, va_list values);

// Counts one non-fatal error of the run, for what `path` names; in the
// GNU-style form it is also told as "PROGRAM: PATH: reason" on standard
// error (its line on standard output says so too).  The count stops at its
// largest value rather than wrapping, so that a run with errors never ends
// as one without.
void count_failure(const char* path, const char* reason);

// count_failure for a failure of the system's: the reason is `what` and,
// where the system gave one, its own ("cannot be written: Permission
// denied"), as platform_failure_reason tells it.
void count_system_failure(const char* path, const char* what);

// In the GNU-style form, tells a failure of the system's that ends the run
// (a write of the output file) as count_system_failure would, uncounted.
void tell_system_failure(const char* path, const char* what);

// "PROGRAM: PATH: reason" on standard error.
void report_failure(const char* path, const char* reason);

// A fatal reporter for the GNU-style form: "PROGRAM: message" on standard
// error.
void report_on_stderr(const char* format, va_list values);

// Prints the two banner lines.
void print_banner();

// Reacts to Break: ignore further Breaks, print "\nBreak signaled!\n", exit 1.
[[noreturn]] void on_break();

// Acts on a Break signal that has arrived since the last look.
void check_break();
