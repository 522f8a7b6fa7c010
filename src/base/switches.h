// The SwitchSet: commands, switches, target directory, password and file
// specifications of the run, filled from the command line or from the
// built-in command line of the archive comment.
#pragma once

#include "common/format/archive_format.h"

#include <cstdint>

// Every command and switch letter, in lookup order; '?' and 'H' share a flag.
inline constexpr char switch_letters[] = "ELTVXABCDFGIKMNOPSUWYZ*?H";
inline constexpr int switch_flag_count = 24;
// The flags are the letters up to '?'; 'H' stands behind them, at index 24,
// and switch_index maps it to '?' before it looks a letter up.
static_assert(sizeof switch_letters == switch_flag_count + 2 &&
              switch_letters[switch_flag_count - 1] == '?' &&
              switch_letters[switch_flag_count] == 'H');

inline constexpr int max_file_args = 64;
inline constexpr unsigned target_directory_size = 512; // up to 511 characters
inline constexpr unsigned builtin_line_size = max_builtin_command_length + 1;

// Set by the command line (control/command_line.cpp) and settled by the
// driver; read by every subsystem above the decoder.  All zero at program
// start but for the password, which the entry point makes "".
struct SwitchSet {
    bool flag[switch_flag_count]; // one per letter, indexed by switch_index
    char switch_prefix;           // '-' or '/' of the first switch group, 0 before
    bool end_of_switches;         // the prefix twice was given ("--")
    const char* file_args[max_file_args]; // file specifications, in order
    int file_arg_count;           // how many of file_args are used
    bool line_listing;            // the GNU-style form's --list: vadido-unpack's lines, no banner
    bool path_patterns;           // the GNU-style form: file_args are shell patterns matched
                                  // against whole stored paths, each of which must select one
    bool no_space_check;          // the GNU-style form's --no-space-check: extraction does not
                                  // first compare the room needed with the room free
    char target_directory[target_directory_size]; // empty: current directory
    const char* password;         // text behind G; "" when none
    bool has_arguments;           // the real command line had an argument
    char builtin_line[builtin_line_size]; // the built-in command line, its blanks turned
                                          // into terminators; file_args point into it
};

extern SwitchSet switches;

// Index into SwitchSet::flag for a switch letter (upper case, '*' or '?');
// -1 for a character that is not a switch.
int switch_index(char letter);

// True when the switch letter was given.
bool switch_on(char letter);

// quiet_mode is the flag of '*'.
inline bool quiet_mode() { return switch_on('*'); }
