// The garbling password: read from the first line of a file, or typed at
// the terminal with echo off (twice, to catch typing errors).  It is never
// taken from the command line, where other users could see it.
#pragma once

#include <string>

namespace packer {

// The first line of `path`, without its line end.
std::string read_first_line(const std::string& path);

// read_first_line(), refused by check_password() when unfit.
std::string read_password_file(const std::string& path);

// Asks for the password on standard error and reads it from standard
// input, which must be a terminal; echo is off while it is typed and is
// turned back on also when a signal ends the program meanwhile.
std::string ask_password();

// Shows `prompt` on standard error and reads one line from standard input,
// a terminal, with echo off (back on also when a signal ends the program
// meanwhile).  The caller checks isatty first.
std::string read_typed_line(const char* prompt);

// Throws PackError for a password the self-extractor could not be given
// behind its -g switch: an empty one, or one with a blank or a NUL.
void check_password(const std::string& password);

} // namespace packer
