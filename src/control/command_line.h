// The command line and the built-in command line of the archive comment.
#pragma once

// Classifies one argument and records it in the SwitchSet.
void parse_argument(const char* argument);

// Applies the built-in command line at the start of the comment, if any;
// returns the place from which the comment is to be shown.
const char* apply_builtin_command_line(const char* comment);

// Prints the usage line and the summary of commands and switches.
void show_help();

// Writes the own executable's path into run_state.own_path and finds the
// program's name in it.
void find_own_path(const char* argument_zero);
