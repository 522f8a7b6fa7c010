// The GNU-style command line beside the classic one: long options, short
// options that may be mixed in, values as "-C DIR", "-CDIR", "--target DIR"
// or "--target=DIR", and "--" ending the options (the words behind it go
// to the setup command).  It is taken only for a command line that no
// classic run accepts (see is_gnu_command_line).
#pragma once

// True when the first argument that begins with '-' or '/' begins with '-'
// and some argument before the first lone "--" begins with "--" and a
// letter.  `arguments` are the real ones, behind argument zero.
bool is_gnu_command_line(int count, char** arguments);

// Applies the GNU-style command line to the SwitchSet and the setup
// command; help and version end the run with exit code 0 (in the built-in
// command line, `builtin`, they do nothing), bad usage with a message on
// standard error and exit code 2.
void parse_gnu_command_line(int count, char** arguments, bool builtin);

// Clears the password typed or read for --password or --password-file.
void forget_password();
